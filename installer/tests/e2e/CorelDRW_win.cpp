// A stand-in for a running CorelDRAW: a process named CorelDRW.exe that
// waits until it is ended from outside.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Sleep(INFINITE);
    return 0;
}
