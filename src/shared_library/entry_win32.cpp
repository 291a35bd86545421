// The DLL's entry point: every attach and detach is accepted; all state is
// built on demand by the exports.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
