// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/PulseClient.h"

#include <algorithm>

namespace {

// The library may leave descriptive strings null; here they become empty.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

struct SourceList {
    std::vector<PulseClient::Source>* out;
    bool done = false;
};

// Called once for each source and a last time with eol set and no info. The info belongs to the
// library and is valid only during the call, hence the copies.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* list = static_cast<SourceList*>(user);
    if (eol != 0 || !info) {
        list->done = true;
        return;
    }
    PulseClient::Source s;
    s.index = info->index;
    s.name = Text(info->name);
    s.description = Text(info->description);
    // A source that monitors no sink carries the invalid index here.
    s.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    for (uint32_t i = 0; i < info->n_ports; ++i) {
        const pa_source_port_info* p = info->ports[i];
        if (p) s.ports.push_back({Text(p->name), Text(p->description), p->type});
    }
    if (info->active_port) s.activePort = Text(info->active_port->name);
    // Kept because SetSourceVolume has to send a volume with a channel count that suits the
    // source.
    s.volumeChannels = info->volume.channels;
    s.spec = info->sample_spec;
    list->out->push_back(std::move(s));
}

struct ServerAnswer {
    std::string defaultSink;
    bool done = false;
};

void OnServer(pa_context*, const pa_server_info* info, void* user) {
    auto* answer = static_cast<ServerAnswer*>(user);
    if (info) answer->defaultSink = Text(info->default_sink_name);
    answer->done = true;
}

struct SinkAnswer {
    std::string monitor;
    pa_sample_spec spec{};
    bool found = false;
    bool done = false;
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    auto* answer = static_cast<SinkAnswer*>(user);
    if (eol != 0 || !info) {
        answer->done = true;
        return;
    }
    answer->monitor = Text(info->monitor_source_name);
    answer->spec = info->sample_spec;
    answer->found = true;
}

// Starts as 0, so a request that never gets its answer counts as refused.
struct SuccessAnswer {
    int success = 0;
};

void OnSuccess(pa_context*, int success, void* user) { static_cast<SuccessAnswer*>(user)->success = success; }

}  // namespace

PulseClient::PulseClient() : loop_(pa_mainloop_new()) {}

PulseClient::~PulseClient() {
    context_.reset();  // before the loop it uses
}

bool PulseClient::Connect() {
    if (!loop_) return false;
    context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "Corvella"));
    if (!context_) return false;
    // No server of our own is spawned: without one, recording simply cannot start.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // Stops on failure as well as on success, so a refused connection does not use up the whole
    // timeout; Ready then gives the verdict.
    RunUntil([this] {
        const pa_context_state_t s = pa_context_get_state(context_.get());
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    return Ready();
}

bool PulseClient::Ready() const { return context_ && pa_context_get_state(context_.get()) == PA_CONTEXT_READY; }

bool PulseClient::Iterate(int timeoutMs) {
    if (!loop_) return false;
    // The library wants microseconds, so 50 becomes 50000. A negative value would mean waiting
    // without end and is raised to 0, a mere look at what is pending.
    if (pa_mainloop_prepare(loop_.get(), std::max(timeoutMs, 0) * 1000) < 0) return false;
    if (pa_mainloop_poll(loop_.get()) < 0) return false;
    if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
    return !context_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()));
}

// The deadline is fixed once on the steady clock, so neither frequent events nor a changed system
// time can stretch the wait. If 1200 of 3000 ms have passed, the next round may wait 1800.
bool PulseClient::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        // The round that fails may also have brought the awaited state, such as a context that has
        // just failed, so the condition is asked once more.
        if (!Iterate(static_cast<int>(left))) return done();
    }
    return true;
}

// Takes over the caller's reference and releases it on both outcomes. A null operation means the
// request could not even be sent.
bool PulseClient::Wait(pa_operation* operation) {
    if (!operation) return false;
    const bool ended = RunUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // The callbacks write into answers on the caller's stack. Cancelling keeps a late reply from
    // writing there after the caller has returned.
    if (!ended) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ended;
}

// The flag comes by reference because the callback sets it during Wait; a copy made at the call
// would still be 0.
bool PulseClient::WaitSuccess(pa_operation* operation, int& success) { return Wait(operation) && success != 0; }

bool PulseClient::ListSources(std::vector<Source>& out) {
    out.clear();
    if (!Ready()) return false;
    SourceList list{&out};
    return Wait(pa_context_get_source_info_list(context_.get(), OnSource, &list)) && list.done;
}

// Takes two round trips, first the name of the default sink and then that sink's monitor and
// sample format. On failure both outputs keep their old values.
bool PulseClient::DefaultSinkMonitor(std::string& name, pa_sample_spec& spec) {
    if (!Ready()) return false;
    ServerAnswer server;
    if (!Wait(pa_context_get_server_info(context_.get(), OnServer, &server)) || server.defaultSink.empty())
        return false;
    SinkAnswer sink;
    if (!Wait(pa_context_get_sink_info_by_name(context_.get(), server.defaultSink.c_str(), OnSink, &sink)) ||
        !sink.found || sink.monitor.empty())
        return false;
    name = sink.monitor;
    spec = sink.spec;
    return true;
}

bool PulseClient::SetSourceMute(uint32_t index, bool mute) {
    if (!Ready()) return false;
    SuccessAnswer answer;
    return WaitSuccess(pa_context_set_source_mute_by_index(context_.get(), index, mute ? 1 : 0, OnSuccess, &answer),
                       answer.success);
}

bool PulseClient::SetSourceVolume(uint32_t index, uint8_t channels, pa_volume_t volume) {
    // A volume needs at least one channel, so a default-built Source is refused here.
    if (!Ready() || channels == 0) return false;
    pa_cvolume cv;
    pa_cvolume_set(&cv, channels, volume);
    SuccessAnswer answer;
    return WaitSuccess(pa_context_set_source_volume_by_index(context_.get(), index, &cv, OnSuccess, &answer),
                       answer.success);
}

// Expects the port's name and not its description, which is what the lines are listed by.
bool PulseClient::SetSourcePort(uint32_t index, const std::string& port) {
    if (!Ready()) return false;
    SuccessAnswer answer;
    return WaitSuccess(pa_context_set_source_port_by_index(context_.get(), index, port.c_str(), OnSuccess, &answer),
                       answer.success);
}
