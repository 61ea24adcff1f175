#pragma once

// packsmith strings: makes a text file's rows the binary's string table. `argv[0]` is the
// verb.
int StringsVerb(int argc, char** argv);
