// Another program that owns an X11 selection, for the tests and benchmarks of pasting from
// other programs: it offers the bytes it reads on stdin (or --fill's), answers as slowly as
// told, and can end in the middle of an INCR transfer. It prints "ready" once it owns the
// selection.
//
//   x11_selection_owner [--primary] [--targets A,B,...] [--delay MS] [--chunk BYTES]
//                       [--die-after CHUNKS] [--fill BYTES] [--unsized] [--one-at-a-time]
//
// --targets: the targets offered (default UTF8_STRING); --delay: a wait before each answer
// (TARGETS, the data, every chunk); --chunk: the data goes in INCR chunks of this size when it
// is longer; --die-after: the program ends after sending so many chunks; --fill: so many
// bytes of ASCII prose instead of stdin; --unsized: an INCR transfer says 0 for its size, as
// xclip does; --one-at-a-time: while an INCR transfer is in flight, later requests wait for
// its end, as xclip's do (a requestor that stops taking chunks holds up every other).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

xcb_atom_t Intern(xcb_connection_t *c, const std::string &name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : 0;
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
}

// An INCR transfer in flight to one requestor.
struct Transfer {
    xcb_atom_t property;
    xcb_atom_t type;
    std::size_t sent = 0;
    bool ended = false;
};

} // namespace

int main(int argc, char **argv)
{
    bool primary = false;
    std::string targetList = "UTF8_STRING";
    int delay = 0;
    std::size_t chunk = 256 * 1024;
    long dieAfter = -1;
    long fill = -1;
    bool unsized = false;
    bool oneAtATime = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--primary")
            primary = true;
        else if (arg == "--targets")
            targetList = value();
        else if (arg == "--delay")
            delay = std::stoi(value());
        else if (arg == "--chunk")
            chunk = std::stoul(value());
        else if (arg == "--die-after")
            dieAfter = std::stol(value());
        else if (arg == "--fill")
            fill = std::stol(value());
        else if (arg == "--unsized")
            unsized = true;
        else if (arg == "--one-at-a-time")
            oneAtATime = true;
        else {
            std::cerr << "x11_selection_owner: unknown option " << arg << "\n";
            return 2;
        }
    }
    std::string data;
    if (fill >= 0) {
        const std::string prose = "The quick brown fox jumps over the lazy dog.\n";
        data.reserve(static_cast<std::size_t>(fill));
        while (data.size() < static_cast<std::size_t>(fill))
            data += prose;
        data.resize(static_cast<std::size_t>(fill));
    } else {
        data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = primary ? xcb_atom_t{XCB_ATOM_PRIMARY} : Intern(c, "CLIPBOARD");
    const xcb_atom_t targetsAtom = Intern(c, "TARGETS");
    const xcb_atom_t incr = Intern(c, "INCR");
    std::vector<xcb_atom_t> targets;
    std::stringstream names(targetList);
    for (std::string name; std::getline(names, name, ',');)
        targets.push_back(Intern(c, name));
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::cout << "ready" << std::endl;

    auto pause = [&] {
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    };
    std::map<xcb_window_t, Transfer> transfers;
    std::deque<xcb_selection_request_event_t> waiting;
    long chunksSent = 0;
    auto serve = [&](const xcb_selection_request_event_t &request) {
        const xcb_atom_t property = request.property ? request.property : request.target;
        pause();
        bool offered = false;
        for (xcb_atom_t t : targets)
            offered = offered || t == request.target;
        if (request.target == targetsAtom) {
            std::vector<xcb_atom_t> list = targets;
            list.push_back(targetsAtom);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(list.size()), list.data());
            Notify(c, request, property);
        } else if (!offered) {
            Notify(c, request, XCB_ATOM_NONE);
        } else if (data.size() <= chunk) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<uint32_t>(data.size()), data.data());
            Notify(c, request, property);
        } else {
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = unsized ? uint32_t{0} : static_cast<uint32_t>(data.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1, &size);
            transfers[request.requestor] = Transfer{property, request.target};
            Notify(c, request, property);
        }
        xcb_flush(c);
    };
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
            if (oneAtATime && !transfers.empty())
                waiting.push_back(request);
            else
                serve(request);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            auto found = transfers.find(notify->window);
            if (found != transfers.end() && notify->state == XCB_PROPERTY_DELETE
                && notify->atom == found->second.property) {
                Transfer &transfer = found->second;
                if (transfer.ended) {
                    transfers.erase(found);
                    while (!waiting.empty() && transfers.empty()) {
                        serve(waiting.front());
                        waiting.pop_front();
                    }
                } else {
                    pause();
                    if (dieAfter >= 0 && chunksSent >= dieAfter) {
                        std::free(event);
                        std::_Exit(0); // gone in the middle of the transfer
                    }
                    const std::size_t n = std::min(chunk, data.size() - transfer.sent);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, transfer.property, transfer.type, 8,
                                        static_cast<uint32_t>(n), data.data() + transfer.sent);
                    transfer.sent += n;
                    transfer.ended = n == 0;
                    ++chunksSent;
                    xcb_flush(c);
                }
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
