#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "link/link_error_sink.h"
#include "link/link_messages.h"
#include "link/link_open_error.h"
#include "link/link_owner.h"
#include "ports/port_channel.h"
#include "ports/wake_event.h"

namespace melvaro {

// The serial link to the pre-amplifier: one port with fixed line settings, one
// worker thread that waits for port events and write requests, hands the
// bytes of every read to the owner (LinkOwner::OnLinkData) and writes the
// queued text.
//
// Threads. The caller's thread calls Open, StartWorker, WriteText and Close;
// the worker runs WorkerLoop. The worker sleeps in one poll() on three
// descriptors, in priority order: the shutdown event, the port, the write
// event. Nothing wakes it but those, so an idle link costs no CPU.
//
// Stopping against a delivery in flight. Each notification is handed to the
// owner and waited for, and the owner usually waits for the caller's thread.
// If the caller's thread then stops the worker (a later Open, Close, the
// destructor) and simply joined it, each would wait for the other forever.
// So stopping is in two steps: first request a stop on the worker's
// std::stop_token, which the owner's wait also watches (LinkOwner,
// DeliveryTicket), so a delivery in flight is given up at once; then signal the
// shutdown event, which wakes the poll() and a write waiting for room; then
// join. After a given-up delivery the worker delivers nothing more. The stop
// never needs the port lock, so it cannot wait on the worker's I/O either.
//
// Write hand-over. WriteText copies the text into the pending buffer under
// writeMutex_ and signals the write event; the worker swaps it out under the
// same lock and sends it. A newer text therefore replaces one not yet taken
// (only the last of several quick writes goes out), a taken text is sent
// whole, and no text is ever torn or mixed with another. (Only stopping the
// link while the port's output queue is full can cut a text short.)
//
// A port that goes away (hang-up, EIO, a read of nothing after readiness) is
// reported once, closed (so a re-plugged adapter can come back under its old
// name) and no longer watched, and the owner gets WM_LINK_LOST; the worker
// keeps waiting for shutdown only and a later Open starts clean.
class CComPort {
public:
    CComPort();
    virtual ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Stops a running worker, then opens COM<portNumber> (port_resolver.h) with
    // the given line settings: a serial line, or a device behind ser2net when
    // the port resolves to tcp:// or rfc2217:// (port_channel.h), reached
    // within kNetworkOpenTimeout. True when the port opened. A port that is
    // missing, busy, denied or no serial line gives false; the reason is in
    // LastOpenError(), and a denied open is also reported to the sink, for
    // the log. A port that opened but could not be set up reports the failed
    // step to the sink and still gives true. No worker runs afterwards until
    // StartWorker.
    // `owner` may be null (nothing is delivered); it must outlive the worker.
    bool Open(LinkOwner* owner, int portNumber, int baud, char parity, int dataBits, int stopBits,
              unsigned eventMask, std::size_t bufferSize);

    // The same for a port named as the user names it (port_resolver.h,
    // ResolvePort): "COM3" is COM3 above, anything else is the device itself
    // and counts as port number 0 in the notifications and problems.
    bool Open(LinkOwner* owner, std::string_view port, int baud, char parity, int dataBits,
              int stopBits, unsigned eventMask, std::size_t bufferSize);

    // Starts the worker. True when it runs (also when it already ran); false
    // without an open port or when no thread could be made.
    bool StartWorker();

    // Queues one text (bytes with an explicit length; 0 bytes are data) for
    // sending, replacing a queued text not yet taken. False, with nothing
    // queued, when the port is not open or lost, or when the text is longer
    // than the buffer size given to Open less one.
    bool WriteText(std::string_view text);

    // Stops the worker, sends a text still queued, and closes the port. The
    // destructor does the same.
    void Close();

    const LinkOpenError& LastOpenError() const { return lastOpenError_; }
    bool IsOpen() const; // opened and not gone away since
    bool IsWorkerAlive() const { return workerAlive_.load(); }

    // Where problems go. Null restores the default (stderr). Any thread.
    void SetErrorSink(LinkErrorSink* sink);

private:
    // Reports a failed operation with `error` (an errno value), the system's
    // text for it, the port's path and number, on the calling thread.
    void ReportError(LinkProblemKind kind, int error);
    bool OpenResolved(LinkOwner* owner, int portNumber, const std::string& path, int baud,
                      char parity, int dataBits, int stopBits, unsigned eventMask,
                      std::size_t bufferSize);
    void WorkerLoop(std::stop_token stop);
    void PortEvent(short events, const std::stop_token& stop);
    void ReadPending(const std::stop_token& stop);
    void WritePending(const std::stop_token& stop);
    bool Deliver(unsigned message, std::uintptr_t wParam, const std::stop_token& stop);
    bool DeliverData(std::span<const std::uint8_t> bytes, const std::stop_token& stop);
    void PortLost(LinkProblemKind kind, int error, const std::stop_token& stop);
    void StopWorker();
    LinkErrorSink& Sink() const;

    // The worker, or none. Started and stopped only by the caller's thread.
    std::jthread worker_;

    // Guards port_: the open port, its settings, every read, purge and write,
    // and closing it. Never held while a notification is delivered or a
    // problem reported, and never needed to stop the worker.
    std::mutex portMutex_;

    // Set from StartWorker until the worker ends.
    std::atomic<bool> workerAlive_{false};

    // Manual-reset events: shutdown wakes the worker to end; write wakes it to
    // send the pending text. Created by the first Open, kept for the object's life.
    WakeEvent shutdownEvent_;
    WakeEvent writeEvent_;

    PortChannel port_;

    // A write may wait for room in the output queue this long (a fixed part
    // plus a part per byte), unless a shutdown ends the wait first.
    std::chrono::milliseconds writeTimeoutConstant_{1000};
    std::chrono::milliseconds writeTimeoutPerByte_{1000};

    // Set by Open while no worker runs and only read by the worker: thread
    // start and join order those accesses.
    LinkOwner* owner_ = nullptr;
    int portNumber_ = 0;
    std::string path_; // what the port resolved to, for the problems
    unsigned eventMask_ = 0;

    // Guards the write hand-over: pending_, writePending_, bufferSize_ and
    // portUsable_. Held only for copies, never across I/O, so WriteText never
    // waits for the port.
    mutable std::mutex writeMutex_;
    std::string pending_;        // the text waiting to be sent
    bool writePending_ = false;  // pending_ holds a text not yet taken
    std::size_t bufferSize_ = 0; // texts may hold bufferSize_ - 1 bytes
    bool portUsable_ = false;    // opened, and not gone away since

    // Only the worker touches it: the text being sent, kept to reuse its storage.
    std::string sending_;

    // The caller's thread only.
    LinkOpenError lastOpenError_;

    std::atomic<LinkErrorSink*> sink_{nullptr};
};

} // namespace melvaro
