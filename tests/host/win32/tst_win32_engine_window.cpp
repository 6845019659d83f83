// The engine window in this process, with the stub engine: hidden until the first frame and an ordinary
// (not layered) window once on the screen, closing to the
// notification area and coming back, the exit command, the dark title bar, the usage channel over the
// engine's messenger, the display-state broadcast and injected input reaching the low-level hooks.

#include "wine_test.h"

#include "engine_window.h"
#include "shell_calls.h"
#include "usage_win32.h"

#include "method_channel.h"
#include "standard_codec.h"

#include <functional>
#include <optional>

namespace {

struct NotifyCall {
    DWORD message;
    NOTIFYICONDATAW data;
};
std::vector<NotifyCall> g_notifyCalls;
BOOL g_notifyResult = TRUE;

struct AttributeCall {
    DWORD attribute;
    BOOL value;
};
std::vector<AttributeCall> g_attributeCalls;
HRESULT g_attributeResultFor20 = S_OK;

BOOL WINAPI recordNotify(DWORD message, NOTIFYICONDATAW* data)
{
    g_notifyCalls.push_back({message, *data});
    return g_notifyResult;
}

HRESULT WINAPI recordAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size)
{
    BOOL flag = FALSE;
    if (size == sizeof(BOOL)) memcpy(&flag, value, sizeof(flag));
    g_attributeCalls.push_back({attribute, flag});
    return attribute == 20 ? g_attributeResultFor20 : S_OK;
}

void resetShellRecords()
{
    g_notifyCalls.clear();
    g_notifyResult = TRUE;
    g_attributeCalls.clear();
    g_attributeResultFor20 = S_OK;
    shellCalls().notifyIcon = &recordNotify;
    shellCalls().setWindowAttribute = &recordAttribute;
}

int notifyCount(DWORD message)
{
    int count = 0;
    for (const auto& call : g_notifyCalls) count += call.message == message;
    return count;
}

constexpr wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void setLightThemeValue(std::optional<DWORD> value)
{
    if (value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &*value, sizeof(DWORD));
    } else {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"AppsUseLightTheme");
            RegCloseKey(key);
        }
    }
}

engine::EngineProject testProject(const wchar_t* library = L"data\\app.dll")
{
    engine::EngineProject project;
    project.assetsPath = L"data\\app_assets";
    project.unicodeDataPath = L"data\\icudtl.dat";
    project.applicationLibraryPath = library;
    return project;
}

// A created window whose first frame has been drawn.
std::unique_ptr<EngineWindow> shownWindow()
{
    auto window = std::make_unique<EngineWindow>(testProject());
    if (!window->createHostWindow(L"Ostrel", {10, 10}, {1280, 720})) return nullptr;
    winetest::pumpUntil([&] { return IsWindowVisible(window->windowHandle()) != FALSE; });
    return window;
}

engine::StandardMethodCodec::Envelope callUsage(EngineWindow& window, const std::string& method)
{
    engine::MethodChannel channel(window.viewController()->engine()->messenger(), "ostrel/windows_usage");
    std::optional<engine::StandardMethodCodec::Envelope> reply;
    channel.invokeMethod(method, {}, [&](const engine::StandardMethodCodec::Envelope& envelope) { reply = envelope; });
    // The handler answers before it returns.
    if (!reply) return {};
    return *reply;
}

bool isLayered(HWND window)
{
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
}

// Dispatches every message but paint messages until `done`: whatever is painted by then was painted
// without waiting for one.
bool pumpWithoutPaintsUntil(const std::function<bool()>& done)
{
    const ULONGLONG deadline = GetTickCount64() + 5000;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, WM_PAINT - 1, PM_REMOVE)
            || PeekMessageW(&message, nullptr, WM_PAINT + 1, 0xFFFFFFFF, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (done()) return true;
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT & ~QS_PAINT);
    }
}

// Nothing of the window or its view waits for a paint message.
bool nothingLeftToPaint(HWND window, HWND view)
{
    return !GetUpdateRect(window, nullptr, FALSE) && !GetUpdateRect(view, nullptr, FALSE);
}

// A system that refuses the window its present timer.
class WindowWithoutTimers : public EngineWindow {
public:
    using EngineWindow::EngineWindow;

protected:
    bool armPresentTimer() override { return false; }
};

int64_t intAt(const engine::EncodableValue& map, const char* key)
{
    const auto* value = map.find(key);
    return value && value->is<int64_t>() ? value->as<int64_t>() : -1;
}

void windowStaysHiddenUntilTheFirstFrame()
{
    resetShellRecords();
    EngineWindow window(testProject());
    REQUIRE(window.createHostWindow(L"Ostrel", {10, 10}, {1280, 720}));
    HWND handle = window.windowHandle();
    CHECK(!IsWindowVisible(handle));
    auto* view = window.viewController()->view();
    REQUIRE(view);
    CHECK_EQ(view->framesDrawn(), 0);
    CHECK(GetParent(view->windowHandle()) == handle);

    // Layered: not on the screen until it is shown with what its view painted.
    BYTE alpha = 0;
    DWORD layering = 0;
    CHECK(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_LAYERED);
    CHECK(!GetLayeredWindowAttributes(handle, nullptr, &alpha, &layering));

    CHECK(winetest::pumpUntil([&] { return IsWindowVisible(handle) != FALSE; }));
    // The first frame, drawn before the window shows, and the view's paint into the shown window.
    CHECK(view->framesDrawn() >= 2);
    // On the screen it is an ordinary window again.
    CHECK(winetest::pumpUntil([&] { return !isLayered(handle); }));

    // At 96 DPI the logical origin and size are device pixels.
    RECT frame{};
    GetWindowRect(handle, &frame);
    CHECK_EQ(frame.left, 10L);
    CHECK_EQ(frame.top, 10L);
    CHECK_EQ(frame.right - frame.left, 1280L);
    CHECK_EQ(frame.bottom - frame.top, 720L);
    // The view fills the client area.
    RECT client = window.clientRect();
    RECT viewRect{};
    GetClientRect(view->windowHandle(), &viewRect);
    CHECK_EQ(viewRect.right, client.right);
    CHECK_EQ(viewRect.bottom, client.bottom);

    // A move to another monitor: the window takes the rectangle the system suggests.
    RECT suggested{40, 50, 40 + 1600, 50 + 900};
    SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(handle, &frame);
    CHECK_EQ(frame.left, 40L);
    CHECK_EQ(frame.top, 50L);
    CHECK_EQ(frame.right - frame.left, 1600L);
    CHECK_EQ(frame.bottom - frame.top, 900L);

    const std::vector<std::string> plugins{"file_chooser", "authentication", "platform_core"};
    CHECK(window.viewController()->engine()->registeredPlugins() == plugins);
    CHECK(usage::keyboardHookInstalled());
    CHECK(usage::mouseHookInstalled());

    window.destroyHostWindow();
    CHECK(!IsWindow(handle));
    CHECK(!usage::keyboardHookInstalled());
    CHECK(!usage::mouseHookInstalled());
}

// However the window is first shown, it ends on the screen as an ordinary window with its view's paint:
// when the system refuses the timer that puts it there once the thread is idle, and when "Open Ostrel"
// (a second start) asks for it before its first frame, which must not leave an invisible window in front.
void windowReachesTheScreenWithoutItsTimerAndWhenOpenedEarly()
{
    resetShellRecords();
    {
        winetest::CaseLabel label("no present timer");
        WindowWithoutTimers window(testProject());
        REQUIRE(window.createHostWindow(L"Ostrel", {10, 10}, {1280, 720}));
        HWND handle = window.windowHandle();
        auto* view = window.viewController()->view();
        REQUIRE(view);
        // On the screen, painted, with no paint message read: the present painted it there and then.
        CHECK(pumpWithoutPaintsUntil([&] { return IsWindowVisible(handle) && !isLayered(handle); }));
        CHECK(nothingLeftToPaint(handle, view->windowHandle()));
        CHECK(view->framesDrawn() >= 2);
    }
    {
        winetest::CaseLabel label("opened before the first frame");
        EngineWindow window(testProject());
        REQUIRE(window.createHostWindow(L"Ostrel", {10, 10}, {1280, 720}));
        window.setCloseToTray(true);
        HWND handle = window.windowHandle();
        auto* view = window.viewController()->view();
        REQUIRE(view);
        REQUIRE(view->framesDrawn() == 0);
        CHECK_EQ(SendMessageW(handle, WM_COMMAND, Win32Window::kOpenCommand, 0), static_cast<LRESULT>(0));
        CHECK(IsWindowVisible(handle));
        CHECK(!isLayered(handle));
        CHECK(view->framesDrawn() >= 2);
        CHECK(nothingLeftToPaint(handle, view->windowHandle()));
        // The first frame that follows shows it as it is.
        winetest::pumpPending();
        CHECK(IsWindowVisible(handle));
        CHECK(!isLayered(handle));
    }
}

void creationFailsWithoutTheApplicationLibrary()
{
    resetShellRecords();
    EngineWindow window(testProject(L"data\\missing.dll"));
    CHECK(!window.createHostWindow(L"Ostrel", {10, 10}, {1280, 720}));
    CHECK(!usage::keyboardHookInstalled());
}

void closeHidesToTheTrayAndTheTrayBringsItBack()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    window->setCloseToTray(true);
    window->setEndLoopOnDestroy(true);
    HWND handle = window->windowHandle();
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

    struct Step {
        const char* name;
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        bool visibleAfter;
        int addsAfter;
    };
    const Step steps[] = {
        {"close", WM_CLOSE, 0, 0, false, 1},
        {"Open Ostrel", WM_COMMAND, Win32Window::kOpenCommand, 0, true, 1},
        {"close again adds no second icon", WM_CLOSE, 0, 0, false, 1},
        {"left click on the icon", Win32Window::kTrayCallbackMessage, Win32Window::kTrayIconId, WM_LBUTTONUP, true, 1},
        {"close", WM_CLOSE, 0, 0, false, 1},
        {"other tray event", Win32Window::kTrayCallbackMessage, Win32Window::kTrayIconId, WM_MOUSEMOVE, false, 1},
        {"other command", WM_COMMAND, 40003, 0, false, 1},
        {"double click on the icon", Win32Window::kTrayCallbackMessage, Win32Window::kTrayIconId, WM_LBUTTONDBLCLK,
            true, 1},
        {"close", WM_CLOSE, 0, 0, false, 1},
        {"shell restarted while hidden", taskbarCreated, 0, 0, false, 2},
        {"Open Ostrel", WM_COMMAND, Win32Window::kOpenCommand, 0, true, 2},
        {"shell restarted while shown", taskbarCreated, 0, 0, true, 3},
    };
    for (const Step& step : steps) {
        winetest::CaseLabel label(step.name);
        CHECK_EQ(SendMessageW(handle, step.message, step.wparam, step.lparam), static_cast<LRESULT>(0));
        CHECK_EQ(IsWindowVisible(handle) != FALSE, step.visibleAfter);
        CHECK_EQ(notifyCount(NIM_ADD), step.addsAfter);
        CHECK_EQ(notifyCount(NIM_DELETE), 0);
        CHECK(window->trayIconShown());
    }

    REQUIRE(!g_notifyCalls.empty());
    const NOTIFYICONDATAW& added = g_notifyCalls.front().data;
    CHECK_EQ(added.cbSize, static_cast<DWORD>(976));
    CHECK(added.hWnd == handle);
    CHECK_EQ(added.uID, 1001u);
    CHECK_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    CHECK_EQ(added.uCallbackMessage, 0x8001u);
    CHECK(added.hIcon != nullptr);
    CHECK_EQ(std::wstring(added.szTip), std::wstring(L"Ostrel is running in background"));

    // "Exit Ostrel": the icon goes, the window is destroyed and the message loop is told to end with 0.
    CHECK_EQ(SendMessageW(handle, WM_COMMAND, Win32Window::kExitCommand, 0), static_cast<LRESULT>(0));
    CHECK_EQ(notifyCount(NIM_DELETE), 1);
    CHECK_EQ(g_notifyCalls.back().data.uID, 1001u);
    CHECK(!IsWindow(handle));
    CHECK(window->windowHandle() == nullptr);
    CHECK(!window->trayIconShown());
    MSG quit{};
    CHECK(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK_EQ(quit.wParam, static_cast<WPARAM>(0));
}

void closeWithoutAnIconMinimisesAndCloseToTrayOffDestroys()
{
    resetShellRecords();
    {
        auto window = shownWindow();
        REQUIRE(window);
        window->setCloseToTray(true);
        HWND handle = window->windowHandle();
        // The shell refuses the icon (not running yet): hiding would leave no way back.
        g_notifyResult = FALSE;
        SendMessageW(handle, WM_CLOSE, 0, 0);
        CHECK(IsWindowVisible(handle));
        CHECK(IsIconic(handle));
        CHECK(!window->trayIconShown());
        // Once the shell is there, the next close adds the icon and hides.
        g_notifyResult = TRUE;
        SendMessageW(handle, WM_COMMAND, Win32Window::kOpenCommand, 0);
        SendMessageW(handle, WM_CLOSE, 0, 0);
        CHECK(!IsWindowVisible(handle));
        CHECK(window->trayIconShown());
        CHECK_EQ(notifyCount(NIM_ADD), 2);
    }
    // The destroyed window took its icon with it.
    CHECK_EQ(notifyCount(NIM_DELETE), 1);

    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    HWND handle = window->windowHandle();
    SendMessageW(handle, WM_CLOSE, 0, 0);
    CHECK(!IsWindow(handle));
    CHECK_EQ(notifyCount(NIM_ADD), 0);
}

void titleBarFollowsTheAppsLightThemeSetting()
{
    struct Row {
        const char* name;
        std::optional<DWORD> lightTheme;
        HRESULT resultFor20;
        std::vector<std::pair<DWORD, BOOL>> expected;
    };
    const Row rows[] = {
        {"dark apps", 0u, S_OK, {{20, TRUE}}},
        {"light apps", 1u, S_OK, {{20, FALSE}}},
        {"dark on a build before 20H1", 0u, E_INVALIDARG, {{20, TRUE}, {19, TRUE}}},
        {"no setting keeps the default", std::nullopt, S_OK, {}},
    };
    HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    for (const Row& row : rows) {
        winetest::CaseLabel label(row.name);
        resetShellRecords();
        g_attributeResultFor20 = row.resultFor20;
        setLightThemeValue(row.lightTheme);
        Win32Window::applyTitleBarTheme(plain);
        std::vector<std::pair<DWORD, BOOL>> seen;
        for (const auto& call : g_attributeCalls) seen.emplace_back(call.attribute, call.value);
        CHECK(seen == row.expected);
    }
    DestroyWindow(plain);

    // The window applies it at creation and again when the system colours change.
    resetShellRecords();
    setLightThemeValue(0u);
    auto window = shownWindow();
    REQUIRE(window);
    REQUIRE(g_attributeCalls.size() == 1);
    CHECK_EQ(g_attributeCalls[0].value, TRUE);
    setLightThemeValue(1u);
    SendMessageW(window->windowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    REQUIRE(g_attributeCalls.size() == 2);
    CHECK_EQ(g_attributeCalls[1].value, FALSE);
    setLightThemeValue(std::nullopt);
}

void usageChannelAnswersOverTheEngineMessenger()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    HWND handle = window->windowHandle();

    const auto activity = callUsage(*window, "getInputActivity");
    REQUIRE(activity.kind == engine::StandardMethodCodec::Envelope::Kind::Success);
    const auto& record = activity.result;
    CHECK(intAt(record, "idle_ms") >= 0);
    for (const char* key : {"keyboard_press_count", "mouse_click_count", "mouse_move_count", "mouse_distance_px"}) {
        winetest::CaseLabel label(key);
        CHECK(intAt(record, key) >= 0);
    }
    REQUIRE(record.find("microphone_active") && record.find("camera_active"));
    CHECK(*record.find("microphone_active") == engine::EncodableValue(false));
    CHECK(*record.find("camera_active") == engine::EncodableValue(false));
    REQUIRE(record.find("input_by_process"));
    CHECK(record.find("input_by_process")->is<engine::EncodableMap>());

    // Display state: on since the window was created; dimming changes nothing, off and on do.
    auto display = callUsage(*window, "getDisplayState");
    REQUIRE(display.kind == engine::StandardMethodCodec::Envelope::Kind::Success);
    CHECK(*display.result.find("display_on") == engine::EncodableValue(true));
    const int64_t createdAt = intAt(display.result, "changed_at_ms");
    CHECK(createdAt > 1577836800000LL);

    struct Step {
        const char* name;
        DWORD value;
        bool on;
        bool changed;
    };
    const Step steps[] = {{"dimmed", 2, true, false}, {"off", 0, false, true}, {"dimmed while off", 2, true, true},
        {"on", 1, true, false}, {"off", 0, false, true}, {"on", 1, true, true}};
    const GUID consoleDisplay = usage::kConsoleDisplayState;
    for (const Step& step : steps) {
        winetest::CaseLabel label(step.name);
        // Time stamp 0 shows whether the broadcast moved it.
        const bool wasOn = usage::displayState().info().displayOn;
        usage::displayState().begin(0);
        if (!wasOn) usage::displayState().setDisplayOn(false, 0);
        struct {
            POWERBROADCAST_SETTING header;
            BYTE more[4];
        } setting{};
        setting.header.PowerSetting = consoleDisplay;
        setting.header.DataLength = sizeof(DWORD);
        memcpy(setting.header.Data, &step.value, sizeof(DWORD));
        SendMessageW(handle, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
        display = callUsage(*window, "getDisplayState");
        CHECK(*display.result.find("display_on") == engine::EncodableValue(step.on));
        CHECK_EQ(intAt(display.result, "changed_at_ms") != 0, step.changed);
    }

    // Method names are exact.
    CHECK(callUsage(*window, "getforegroundapp").kind == engine::StandardMethodCodec::Envelope::Kind::NotImplemented);
    CHECK(callUsage(*window, "").kind == engine::StandardMethodCodec::Envelope::Kind::NotImplemented);

    const auto foreground = callUsage(*window, "getForegroundApp");
    REQUIRE(foreground.kind == engine::StandardMethodCodec::Envelope::Kind::Success);
    SetForegroundWindow(handle);
    if (GetForegroundWindow() == handle) {
        const auto ours = callUsage(*window, "getForegroundApp").result;
        REQUIRE(ours.find("process_id"));
        CHECK_EQ(ours.find("process_id")->asInt64(), static_cast<int64_t>(GetCurrentProcessId()));
        CHECK(ours.find("process_id")->is<int32_t>());
        CHECK(*ours.find("process_name") == engine::EncodableValue("tst_win32_engine_window"));
        CHECK(*ours.find("window_title") == engine::EncodableValue("Ostrel"));
        const auto* path = ours.find("executable_path")->getIf<std::string>();
        CHECK(path && path->size() > 28 && path->substr(path->size() - 28) == "\\tst_win32_engine_window.exe");
    } else {
        std::printf("NOTE the test window could not become the foreground window; record not checked\n");
    }

    // The engine (and with it the channel) goes with the window.
    window->destroyHostWindow();
    CHECK(window->viewController() == nullptr);
}

void injectedInputReachesTheHooks()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    HWND handle = window->windowHandle();
    SetForegroundWindow(handle);
    winetest::pumpPending();
    const bool oursInFront = GetForegroundWindow() == handle;

    const auto before = usage::inputCounters().totals();
    std::vector<INPUT> inputs;
    auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    auto mouse = [&](DWORD flags, LONG x = 0, LONG y = 0, DWORD data = 0) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = x;
        input.mi.dy = y;
        input.mi.mouseData = data;
        input.mi.dwFlags = flags;
        inputs.push_back(input);
    };
    key('A', false);
    key('A', false); // auto-repeat
    key('A', true);
    key(VK_MENU, false);
    key('F', false);
    key('F', true);
    key(VK_MENU, true);
    mouse(MOUSEEVENTF_MOVE, 3, 4);
    mouse(MOUSEEVENTF_LEFTDOWN);
    mouse(MOUSEEVENTF_LEFTUP);
    mouse(MOUSEEVENTF_RIGHTDOWN);
    mouse(MOUSEEVENTF_RIGHTUP);
    mouse(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA);
    REQUIRE(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size());

    // Low-level hooks run on this thread while it waits for messages.
    const bool counted = winetest::pumpUntil([&] {
        const auto now = usage::inputCounters().totals();
        return now.keyPresses - before.keyPresses >= 4 && now.mouseClicks - before.mouseClicks >= 2
            && now.mouseMoves - before.mouseMoves >= 1;
    });
    CHECK(counted);
    const auto after = usage::inputCounters().totals();
    CHECK_EQ(after.keyPresses - before.keyPresses, 4);
    CHECK_EQ(after.mouseClicks - before.mouseClicks, 2);
    CHECK(after.mouseMoves - before.mouseMoves >= 1);

    // The injected input is the user's latest input.
    const auto activity = callUsage(*window, "getInputActivity").result;
    CHECK(intAt(activity, "idle_ms") >= 0 && intAt(activity, "idle_ms") < 10000);

    if (oursInFront) {
        const auto reply = callUsage(*window, "getInputActivity").result;
        const auto* byProcess = reply.find("input_by_process");
        REQUIRE(byProcess);
        const auto* ours = byProcess->find(std::to_string(GetCurrentProcessId()));
        REQUIRE(ours);
        CHECK(intAt(*ours, "keyboard_press_count") >= 4);
        CHECK(intAt(*ours, "mouse_click_count") >= 2);
    } else {
        std::printf("NOTE the test window could not become the foreground window; per-process counts not checked\n");
    }
}

void engineSeesTopLevelMessagesFirst()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    window->setCloseToTray(true);
    HWND handle = window->windowHandle();
    auto* engine = window->viewController()->engine();

    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(engine->fontReloads(), 1);

    // A message the engine consumes never reaches the window's own handling.
    engine->setTopLevelMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CLOSE) return 7;
        return std::nullopt;
    });
    CHECK_EQ(SendMessageW(handle, WM_CLOSE, 0, 0), static_cast<LRESULT>(7));
    CHECK(IsWindowVisible(handle));
    CHECK_EQ(notifyCount(NIM_ADD), 0);
    engine->setTopLevelMessageHook(nullptr);
    SendMessageW(handle, WM_CLOSE, 0, 0);
    CHECK(!IsWindowVisible(handle));
}

void trayRightClickOpensTheMenu()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    window->setCloseToTray(true);
    HWND handle = window->windowHandle();
    SendMessageW(handle, WM_CLOSE, 0, 0);

    std::vector<std::wstring> items;
    std::vector<UINT> ids;
    // The engine sees the owner's messages first: read the menu as it opens, then dismiss it as a click
    // elsewhere would.
    window->viewController()->engine()->setTopLevelMessageHook(
        [&](HWND owner, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_INITMENUPOPUP) return std::nullopt;
            HMENU menu = reinterpret_cast<HMENU>(wparam);
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                wchar_t text[64] = {};
                GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
                items.emplace_back(text);
                ids.push_back(GetMenuItemID(menu, i));
            }
            PostMessageW(owner, WM_CANCELMODE, 0, 0);
            return std::nullopt;
        });
    // Should the menu not close, it must not hold the test forever.
    const UINT_PTR safety = SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
    PostMessageW(handle, Win32Window::kTrayCallbackMessage, Win32Window::kTrayIconId, WM_RBUTTONUP);
    winetest::pumpUntil([&] { return !items.empty(); }, 5000);
    KillTimer(nullptr, safety);
    window->viewController()->engine()->setTopLevelMessageHook(nullptr);
    const std::vector<std::wstring> expectedItems{L"Open Ostrel", L"", L"Exit Ostrel"};
    const std::vector<UINT> expectedIds{40001, 0, 40002};
    CHECK(items == expectedItems);
    CHECK(ids == expectedIds);
    // Dismissing the menu chose nothing.
    winetest::pumpPending();
    CHECK(IsWindow(handle));
    CHECK(!IsWindowVisible(handle));
}

// Run in a process of its own, started after the system DPI was set to 120.
int dpiChild()
{
    resetShellRecords();
    EngineWindow window(testProject());
    if (!window.createHostWindow(L"Ostrel", {10, 10}, {1280, 720})) return 2;
    RECT frame{};
    GetWindowRect(window.windowHandle(), &frame);
    std::printf(
        "window at %ld,%ld size %ldx%ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    return frame.left == 12 && frame.top == 12 && frame.right - frame.left == 1600 && frame.bottom - frame.top == 900
        ? 0
        : 1;
}

void windowIsScaledToTheMonitorDpi()
{
    constexpr wchar_t kDesktop[] = L"Control Panel\\Desktop";
    const DWORD dpi = 120;
    REQUIRE(RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi)) == ERROR_SUCCESS);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --dpi-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    const bool started
        = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)
        != FALSE;
    DWORD code = 99;
    if (started) {
        if (WaitForSingleObject(child.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(child.hProcess, &code);
        else
            TerminateProcess(child.hProcess, 98);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktop, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"LogPixels");
        RegCloseKey(key);
    }
    REQUIRE(started);
    // At 120 DPI the logical (10, 10) 1280 x 720 becomes (12, 12) 1600 x 900.
    CHECK_EQ(code, static_cast<DWORD>(0));
}

// The engine follows the host window's state, which is the application's lifecycle: another window in
// front, hidden to the tray and back, minimised and restored. Each change is reported once.
void engineFollowsTheWindowState()
{
    resetShellRecords();
    auto window = shownWindow();
    REQUIRE(window);
    window->setCloseToTray(true);
    HWND handle = window->windowHandle();
    SetForegroundWindow(handle);
    winetest::pumpUntil([&] { return GetForegroundWindow() == handle; });
    std::vector<std::pair<bool, bool>> reports;
    window->viewController()->engine()->setWindowStateListener(
        [&](bool shown, bool active) { reports.emplace_back(shown, active); });
    HWND other = CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200, nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    REQUIRE(other);

    struct Step {
        const char* name;
        std::function<void()> act;
        bool shown;
        bool active;
    };
    const Step steps[] = {
        {"another window in front",
            [&] {
                ShowWindow(other, SW_SHOW);
                SetForegroundWindow(other);
            },
            true, false},
        {"back to the front", [&] { SetForegroundWindow(handle); }, true, true},
        {"closed to the tray", [&] { SendMessageW(handle, WM_CLOSE, 0, 0); }, false, false},
        {"Open Ostrel", [&] { SendMessageW(handle, WM_COMMAND, Win32Window::kOpenCommand, 0); }, true, true},
        {"minimised", [&] { SendMessageW(handle, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, false, false},
        {"restored", [&] { SendMessageW(handle, WM_SYSCOMMAND, SC_RESTORE, 0); }, true, true},
    };
    for (const Step& step : steps) {
        winetest::CaseLabel label(step.name);
        step.act();
        const std::pair<bool, bool> expected{step.shown, step.active};
        CHECK(winetest::pumpUntil([&] { return !reports.empty() && reports.back() == expected; }));
    }
    for (size_t i = 1; i < reports.size(); ++i) CHECK(reports[i] != reports[i - 1]);
    window->viewController()->engine()->setWindowStateListener(nullptr);
    DestroyWindow(other);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--dpi-child") return dpiChild();
    return winetest::run({
        {"windowIsScaledToTheMonitorDpi", windowIsScaledToTheMonitorDpi},
        {"windowStaysHiddenUntilTheFirstFrame", windowStaysHiddenUntilTheFirstFrame},
        {"windowReachesTheScreenWithoutItsTimerAndWhenOpenedEarly",
            windowReachesTheScreenWithoutItsTimerAndWhenOpenedEarly},
        {"creationFailsWithoutTheApplicationLibrary", creationFailsWithoutTheApplicationLibrary},
        {"closeHidesToTheTrayAndTheTrayBringsItBack", closeHidesToTheTrayAndTheTrayBringsItBack},
        {"closeWithoutAnIconMinimisesAndCloseToTrayOffDestroys", closeWithoutAnIconMinimisesAndCloseToTrayOffDestroys},
        {"titleBarFollowsTheAppsLightThemeSetting", titleBarFollowsTheAppsLightThemeSetting},
        {"usageChannelAnswersOverTheEngineMessenger", usageChannelAnswersOverTheEngineMessenger},
        {"injectedInputReachesTheHooks", injectedInputReachesTheHooks},
        {"engineSeesTopLevelMessagesFirst", engineSeesTopLevelMessagesFirst},
        {"trayRightClickOpensTheMenu", trayRightClickOpensTheMenu},
        {"engineFollowsTheWindowState", engineFollowsTheWindowState},
    });
}
