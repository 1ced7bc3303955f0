#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace melvaro::venue {

// The line to one room's device, as the room needs it: opened without
// blocking the loop, bytes in as they come, texts out, and word of a link
// that went away. Every callback runs on the loop thread.
class DeviceChannel {
public:
    struct Listener {
        std::function<void(bool ok, std::string error)> opened;
        std::function<void(std::string_view bytes)> received;
        std::function<void(std::string reason)> lost;
    };
    virtual ~DeviceChannel() = default;
    virtual void Open(Listener listener) = 0;
    // False when the port is not open or the text could not be queued.
    virtual bool Write(std::string_view text) = 0;
    virtual void Close() = 0;
};

class EventLoop;
// The room's serial link (tty, tcp://, rfc2217://) at 9600 8N2.
std::unique_ptr<DeviceChannel> MakeSerialChannel(EventLoop& loop, std::string port);

} // namespace melvaro::venue
