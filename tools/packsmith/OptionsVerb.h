#pragma once

// packsmith options: writes the launcher's link targets and TLS switches (RCDATA "OPTIONS").
// `argv[0]` is the verb.
int OptionsVerb(int argc, char** argv);
