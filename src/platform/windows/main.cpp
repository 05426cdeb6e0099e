// The Windows host's entry point: the core reads the command line through the seam.
#include "main_flow.h"

int main() { runXferhub(); }
