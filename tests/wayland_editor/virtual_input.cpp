// Gives the Wayland session's seat a pointer and a keyboard, for as long as this program runs.
// sway on its headless back end has no input devices, so its seat offers clients neither: its
// seat commands ("seat seat0 cursor set|press|release") then move nothing that a client sees,
// and the keyboard that wtype brings lives only while wtype runs, too briefly for a client to
// bind it before the keys have gone. A virtual pointer (wlroots' virtual-pointer protocol) and
// a virtual keyboard (the virtual-keyboard protocol), both offered by sway, are such devices.
// It writes "ready" once the compositor has both, then moves and presses the pointer as its
// input says (sway's seat commands send a client no motion while a button is held, so a drag
// needs a device of its own), and ends when its input closes. wtype types on the keyboard that
// this one keeps in the seat. Run inside the session (WAYLAND_DISPLAY set).

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// The interfaces of both protocols, as their definitions give their requests (name, argument
// signature, types of object arguments). Only the managers' create requests and the keyboard's
// keymap and the pointer's motion, button and frame are sent; the tables list every request so that
// the opcodes stay the protocols'.
extern const wl_interface kVirtualPointer;
extern const wl_interface kVirtualKeyboard;

const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* const kCreateTypes[] = {&wl_seat_interface, &kVirtualPointer};
const wl_interface* const kCreateKeyboardTypes[] = {&wl_seat_interface, &kVirtualKeyboard};

const wl_message kPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(kNoTypes)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"button", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis", "uuf", const_cast<const wl_interface**>(kNoTypes)},
    {"frame", "", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_source", "u", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(kNoTypes)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kVirtualPointer = {"zwlr_virtual_pointer_v1", 1, 9,
                                      kPointerRequests,          0, nullptr};

const wl_message kManagerRequests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(kCreateTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kVirtualPointerManager = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, kManagerRequests, 0, nullptr};

const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(kNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(kNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(kNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(kNoTypes)},
};
const wl_interface kVirtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4,
                                       kKeyboardRequests,         0, nullptr};

const wl_message kKeyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(kCreateKeyboardTypes)},
};
const wl_interface kVirtualKeyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                              kKeyboardManagerRequests,          0, nullptr};

// The compositor compiles the keymap from its own keyboard data.
const char kKeymap[] = "xkb_keymap {\n"
                       "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                       "  xkb_types { include \"complete\" };\n"
                       "  xkb_compat { include \"complete\" };\n"
                       "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
                       "};\n";
constexpr uint32_t kXkbV1 = 1; // wl_keyboard.keymap_format.xkb_v1
// The pointer's requests that are sent, by their opcodes, and the left button (BTN_LEFT).
constexpr uint32_t kMotionAbsolute = 1;
constexpr uint32_t kButton = 2;
constexpr uint32_t kFrame = 4;
constexpr uint32_t kLeftButton = 0x110;

struct Globals
{
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* keyboards = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, kVirtualPointerManager.name) == 0) {
        globals->manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualPointerManager, 1));
    } else if (std::strcmp(interface, kVirtualKeyboardManager.name) == 0) {
        globals->keyboards =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kVirtualKeyboardManager, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_input: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager || !globals.keyboards || !globals.seat) {
        std::fprintf(stderr, "virtual_input: the compositor offers no virtual input devices\n");
        return 1;
    }
    wl_proxy* pointer =
        wl_proxy_marshal_constructor(globals.manager, 0, &kVirtualPointer, globals.seat, nullptr);
    wl_proxy* keyboard = wl_proxy_marshal_constructor(globals.keyboards, 0, &kVirtualKeyboard,
                                                      globals.seat, nullptr);
    // A keyboard joins the seat once it has a keymap, handed over as a file.
    const int keymap = memfd_create("quorvel-keymap", MFD_CLOEXEC);
    if (keymap < 0 || write(keymap, kKeymap, sizeof kKeymap) != sizeof kKeymap) {
        std::perror("virtual_input: keymap");
        return 1;
    }
    wl_proxy_marshal(keyboard, 0, kXkbV1, keymap, static_cast<uint32_t>(sizeof kKeymap));
    wl_display_roundtrip(display);
    close(keymap);
    if (!pointer || !keyboard || wl_display_get_error(display) != 0) {
        std::fprintf(stderr, "virtual_input: the compositor refused the devices\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // One command a line, each answered "ok" once the compositor has it:
    //   move X Y WIDTH HEIGHT   the pointer to (X, Y) of a layout of that size
    //   down, up                the left button
    char line[128];
    uint32_t time = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        time += 10;
        unsigned x = 0;
        unsigned y = 0;
        unsigned width = 0;
        unsigned height = 0;
        if (std::sscanf(line, "move %u %u %u %u", &x, &y, &width, &height) == 4) {
            wl_proxy_marshal(pointer, kMotionAbsolute, time, x, y, width, height);
        } else if (std::strncmp(line, "down", 4) == 0 || std::strncmp(line, "up", 2) == 0) {
            wl_proxy_marshal(pointer, kButton, time, kLeftButton,
                             static_cast<uint32_t>(line[0] == 'd' ? 1 : 0));
        } else {
            std::printf("unknown\n");
            std::fflush(stdout);
            continue;
        }
        wl_proxy_marshal(pointer, kFrame);
        if (wl_display_roundtrip(display) < 0) {
            break;
        }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
