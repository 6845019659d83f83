#include "host_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand)
{
    return hostEntry(instance, previousInstance, commandLine, showCommand);
}
