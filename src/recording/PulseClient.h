// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One connection to the sound server, driven on the calling thread: every wait
// is bounded, so a server that is missing or stuck never hangs the caller.
class PulseClient {
public:
    static constexpr int kTimeoutMs = 3000;

    struct Port {
        std::string name;
        std::string description;
        uint32_t type = PA_DEVICE_PORT_TYPE_UNKNOWN;
    };
    struct Source {
        uint32_t index = PA_INVALID_INDEX;
        std::string name;
        std::string description;
        bool monitor = false;
        std::vector<Port> ports;
        std::string activePort;
        uint8_t volumeChannels = 0;
        pa_sample_spec spec{};
    };

    PulseClient();
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // False when there is no server or it does not answer in time.
    bool Connect();
    bool Ready() const;

    // Every source, monitors included, in the server's order; false on failure.
    bool ListSources(std::vector<Source>& out);
    // The monitor of the default sink; false when the server has no default sink.
    bool DefaultSinkMonitor(std::string& name, pa_sample_spec& spec);

    // Each waits for the server's answer; false when it refused or did not answer.
    bool SetSourceMute(uint32_t index, bool mute);
    bool SetSourceVolume(uint32_t index, uint8_t channels, pa_volume_t volume);
    bool SetSourcePort(uint32_t index, const std::string& port);

    // One round of the loop: waits up to timeoutMs for events and handles them.
    // False when the loop or the connection failed.
    bool Iterate(int timeoutMs);
    // Iterates until done() holds; false on failure or when timeoutMs passed.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs);
    pa_context* Context() const { return context_.get(); }

private:
    struct LoopFree {
        void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
    };
    struct ContextFree {
        void operator()(pa_context* c) const {
            pa_context_disconnect(c);
            pa_context_unref(c);
        }
    };
    // Waits for an operation to end and drops it; false when it did not end in time.
    bool Wait(pa_operation* operation);
    bool WaitSuccess(pa_operation* operation, int& success);

    std::unique_ptr<pa_mainloop, LoopFree> loop_;
    std::unique_ptr<pa_context, ContextFree> context_;
};

// A stream owner: disconnected and released with its owner.
struct PulseStreamFree {
    void operator()(pa_stream* s) const {
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
using PulseStream = std::unique_ptr<pa_stream, PulseStreamFree>;
