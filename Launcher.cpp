// The launcher's entry point. Its arguments are not used and it returns 0. The main form's
// two windows, whose creation handler runs the start-up steps (RunStartUpSteps) and starts
// the first update run, are built on top of this; until they exist the program shows nothing.

int main() { return 0; }
