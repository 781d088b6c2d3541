// The DOS program's entry, called by the start-up code of platform/dos.
#include "resident/startup.h"

extern "C" int main() {
    StartUp();
    return 0;
}
