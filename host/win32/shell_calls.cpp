#include "shell_calls.h"

#include <dwmapi.h>

ShellCalls& shellCalls()
{
    static ShellCalls calls{&Shell_NotifyIconW, &DwmSetWindowAttribute};
    return calls;
}
