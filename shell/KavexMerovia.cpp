// Entry of the desktop program.
#include "shell/KavexMeroviaMain.h"

int main(int argc, char** argv) { return km::KavexMeroviaMain(argc, argv); }
