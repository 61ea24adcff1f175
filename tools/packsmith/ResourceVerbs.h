#pragma once
// The verbs on single resources of any type. Each takes the verb's own command line
// (`argv[0]` is the verb) and returns the exit status.

int AddVerb(int argc, char** argv);
int ReplaceVerb(int argc, char** argv);
int RemoveVerb(int argc, char** argv);
int ListVerb(int argc, char** argv);
int ExtractVerb(int argc, char** argv);
