#include "Process.h"

#include <unistd.h>

void ExitProcess(unsigned code) { ::_exit(static_cast<int>(code)); }
