#include <memory>

#include "link/com_port.h"
#include "ports/port_resolver.h"
#include "session/session_link.h"

namespace melvaro {
namespace {

// The line every front end speaks: 9600 baud, no parity, 8 data bits, 2 stop
// bits, received characters and CTS watched, and room for the longest text
// (the 103-byte bulk write).
constexpr int kBaud = 9600;
constexpr char kParity = 'N';
constexpr int kDataBits = 8;
constexpr int kStopBits = 2;
constexpr std::size_t kBufferSize = 512;

class SerialLink final : public SessionLink {
public:
    bool OpensSlowly(const std::string& port) const override {
        return ResolvePort(port).find("://") != std::string::npos;
    }
    LinkOpenError Open(const std::string& port, LinkOwner& owner, LinkErrorSink& sink) override {
        port_.SetErrorSink(&sink);
        port_.Open(&owner, std::string_view(port), kBaud, kParity, kDataBits, kStopBits,
                   kProgramEventMask, kBufferSize);
        return port_.LastOpenError();
    }
    bool StartWorker() override { return port_.StartWorker(); }
    bool WriteText(std::string_view text) override { return port_.WriteText(text); }
    void Close() override { port_.Close(); }
    bool IsOpen() const override { return port_.IsOpen(); }

private:
    CComPort port_;
};

} // namespace

std::unique_ptr<SessionLink> MakeSerialLink() {
    return std::make_unique<SerialLink>();
}

} // namespace melvaro
