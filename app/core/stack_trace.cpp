#include "core/stack_trace.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <cstdlib>
#endif

namespace ostrel {

namespace {

QString hex(std::uintptr_t value)
{
    return QStringLiteral("0x") + QString::number(static_cast<qulonglong>(value), 16);
}

#if defined(__linux__)
QString describe(void* address)
{
    Dl_info info{};
    // A return address points after the call; look up the byte before it so the call's own function
    // is named even when the call was the function's last instruction.
    const auto lookup = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) - 1);
    if (!dladdr(lookup, &info) || !info.dli_fname) return hex(reinterpret_cast<std::uintptr_t>(address));
    const QString module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (info.dli_sname && info.dli_saddr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        const QString name
            = status == 0 && demangled ? QString::fromUtf8(demangled) : QString::fromUtf8(info.dli_sname);
        std::free(demangled);
        return QStringLiteral("%1 + %2 (%3)")
            .arg(name, hex(at - reinterpret_cast<std::uintptr_t>(info.dli_saddr)), module);
    }
    // Functions of a library built with hidden symbols have no name here; the offset finds them offline.
    return QStringLiteral("%1 + %2").arg(module, hex(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
}
#elif defined(_WIN32)
QString describe(void* address)
{
    HMODULE module = nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module)
        || !module)
        return hex(at);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) return hex(at);
    const QString name = QFileInfo(QString::fromWCharArray(path, static_cast<int>(length))).fileName();
    return QStringLiteral("%1 + %2").arg(name, hex(at - reinterpret_cast<std::uintptr_t>(module)));
}
#endif

} // namespace

// Not inlined, so the frame skipped for this function is really this function.
[[gnu::noinline]] StackTrace StackTrace::capture(int skip)
{
    StackTrace trace;
#if defined(_WIN32)
    const USHORT count
        = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), kMaxFrames, trace.m_addresses.data(), nullptr);
    trace.m_count = count;
#elif defined(__linux__)
    void* raw[kMaxFrames + 8];
    const int count = backtrace(raw, kMaxFrames + 8);
    const int first = std::min(count, skip + 1);
    for (int i = first; i < count && trace.m_count < kMaxFrames; ++i) trace.m_addresses[trace.m_count++] = raw[i];
#else
    Q_UNUSED(skip);
#endif
    return trace;
}

QStringList StackTrace::frames() const
{
    QStringList lines;
#if defined(__linux__) || defined(_WIN32)
    for (int i = 0; i < m_count; ++i) lines << QStringLiteral("#%1 %2").arg(i).arg(describe(m_addresses[i]));
#endif
    return lines;
}

} // namespace ostrel
