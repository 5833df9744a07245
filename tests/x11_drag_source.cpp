// Another program's drag, for the tests and benchmarks of drops from other programs: it
// drags the bytes it reads on stdin onto a window at a point (root coordinates) by the XDND
// protocol, offering them only as UTF8_STRING (or as told), drops them once the window takes
// the drag, and answers the request for them as told. It prints "dropped" once it has dropped, and at the end what
// the window said: "finished accepted=1 action=XdndActionCopy", or "refused".
//
//   x11_drag_source WINDOW X Y [--answer now|slow|never|die] [--delay MS] [--types A,B,...]
//
// --types: the types the drag names and answers (default UTF8_STRING); more than three go in
// its XdndTypeList, as XdndEnter holds only three.
// --answer: now (the default); slow, after --delay milliseconds (default 1000); never, as a
// program stopped before it answers; die, the program ends halfway through its answer,
// the data half written and no notice sent.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Atoms {
    xcb_atom_t selection, enter, position, status, drop, leave, finished, copy, targets;
};

xcb_atom_t Intern(xcb_connection_t *c, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : 0;
}

std::string AtomName(xcb_connection_t *c, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return "None";
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr), &std::free);
    return reply ? std::string(xcb_get_atom_name_name(reply.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())))
                 : std::string("?");
}

void Send(xcb_connection_t *c, xcb_window_t to, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2, uint32_t d3,
          uint32_t d4)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = to;
    message.type = type;
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

void Notify(xcb_connection_t *c, const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(c);
}

// The server's time now, from the notice of a change of a property of our own window: the
// selection is owned from then, and the drop is of then, so a request of the drop's time is
// one the server passes on.
xcb_timestamp_t ServerTime(xcb_connection_t *c, xcb_window_t window)
{
    const char name[] = "x11_drag_source";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
    xcb_flush(c);
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool notice = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        const xcb_timestamp_t time = notice ? reinterpret_cast<xcb_property_notify_event_t *>(event)->time : 0;
        std::free(event);
        if (notice)
            return time;
    }
    return XCB_CURRENT_TIME;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: x11_drag_source WINDOW X Y [--answer now|slow|never|die] [--delay MS] [--types A,B]\n";
        return 2;
    }
    const auto target = static_cast<xcb_window_t>(std::stoul(argv[1], nullptr, 0));
    const auto x = static_cast<uint32_t>(std::stoi(argv[2]));
    const auto y = static_cast<uint32_t>(std::stoi(argv[3]));
    std::string answer = "now";
    int delay = 1000;
    std::string typeNames = "UTF8_STRING";
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--answer") {
            answer = value();
        } else if (arg == "--delay") {
            delay = std::stoi(value());
        } else if (arg == "--types") {
            typeNames = value();
        } else {
            std::cerr << "x11_drag_source: unknown option " << arg << "\n";
            return 2;
        }
    }
    const std::string data(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const Atoms atom{Intern(c, "XdndSelection"), Intern(c, "XdndEnter"),      Intern(c, "XdndPosition"),
                     Intern(c, "XdndStatus"),    Intern(c, "XdndDrop"),       Intern(c, "XdndLeave"),
                     Intern(c, "XdndFinished"),  Intern(c, "XdndActionCopy"), Intern(c, "TARGETS")};
    const xcb_timestamp_t time = ServerTime(c, window);
    xcb_set_selection_owner(c, window, atom.selection, time);

    std::vector<xcb_atom_t> types;
    std::stringstream names(typeNames);
    for (std::string name; std::getline(names, name, ',');)
        types.push_back(Intern(c, name.c_str()));
    // Version 5; three types or fewer in the message itself, more in XdndTypeList.
    const bool typeList = types.size() > 3;
    if (typeList)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Intern(c, "XdndTypeList"), XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(types.size()), types.data());
    types.resize(std::max<std::size_t>(types.size(), 3), XCB_ATOM_NONE);
    Send(c, target, atom.enter, window, (5u << 24) | (typeList ? 1 : 0), types[0], types[1], types[2]);
    Send(c, target, atom.position, window, 0, (x << 16) | (y & 0xffff), time, atom.copy);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == atom.status && !dropped) {
                if (!(message->data.data32[1] & 1)) {
                    Send(c, target, atom.leave, window, 0, 0, 0, 0);
                    std::cout << "refused" << std::endl;
                    return 1;
                }
                dropped = true;
                Send(c, target, atom.drop, window, 0, time, 0, 0);
                std::cout << "dropped" << std::endl;
            } else if (message->type == atom.finished) {
                std::cout << "finished accepted=" << (message->data.data32[1] & 1)
                          << " action=" << AtomName(c, message->data.data32[2]) << std::endl;
                return 0;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            const xcb_atom_t property = request.property ? request.property : request.target;
            if (request.selection != atom.selection) {
                Notify(c, request, XCB_ATOM_NONE);
            } else if (request.target == atom.targets) {
                std::vector<xcb_atom_t> list{atom.targets};
                std::copy_if(types.begin(), types.end(), std::back_inserter(list),
                             [](xcb_atom_t named) { return named != XCB_ATOM_NONE; });
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    static_cast<uint32_t>(list.size()), list.data());
                Notify(c, request, property);
            } else if (request.target == XCB_ATOM_NONE
                       || std::find(types.begin(), types.end(), request.target) == types.end()) {
                Notify(c, request, XCB_ATOM_NONE);
            } else if (answer == "die") {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    static_cast<uint32_t>(data.size() / 2), data.data());
                xcb_flush(c);
                std::_Exit(3);
            } else if (answer != "never") {
                if (answer == "slow")
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    static_cast<uint32_t>(data.size()), data.data());
                Notify(c, request, property);
            }
        }
        std::free(event);
    }
    std::cout << "no answer" << std::endl;
    return 1;
}
