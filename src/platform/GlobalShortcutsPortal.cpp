// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GlobalShortcutsPortal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace {

// Registers one desktop-wide shortcut with the XDG desktop portal over a private D-Bus connection.
// The constructor asks for the interface's version, and each answer starts the next step: OnProbed
// creates a session, OnSessionMade binds the shortcut, OnBound settles the state. A portal method
// answers twice, first with a request path and later with a Response signal, so Core follows one
// request at a time. The steps after the constructor need a running GLib main loop. Callbacks
// carry weak references, so an answer that comes after Core is gone is dropped.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// A portal that is started on demand answers within a second or two; one that
// hangs must not leave the hot key undecided for long.
constexpr int kProbeTimeoutMs = 5000;

using Weak = std::weak_ptr<GlobalShortcutsPortal::Core>;

// Frees the heap copy of the weak reference passed as user data. GLib calls it for signal
// subscriptions; the callbacks of method calls, which run once, call it themselves.
void DeleteWeak(gpointer data) { delete static_cast<Weak*>(data); }

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// A string or object path from a{sv} results; empty when absent.
std::string LookupPath(GVariant* dict, const char* key) {
    VariantPtr value(g_variant_lookup_value(dict, key, nullptr));
    if (!value) return {};
    // g_variant_get_string accepts both of these types; a value of another type is treated as
    // absent.
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value.get(), nullptr);
    return {};
}

}  // namespace

// The owner holds Core through core_, and a running callback holds it too through its locked
// pointer. If the owner is destroyed from inside such a callback, ~Core therefore waits until the
// callback is done.
struct GlobalShortcutsPortal::Core {
    using ResponseHandler = void (Core::*)(guint32 response, GVariant* results);

    Shortcut shortcut;
    std::function<void()> activated;
    std::function<void(State)> changed;
    State state = State::kUnavailable;
    GDBusConnection* bus = nullptr;
    GCancellable* cancel = nullptr;
    std::string session;  // the session's object path once made
    std::vector<guint> subscriptions;
    guint pendingRequest = 0;  // the subscription to the Response of the request under way
    ResponseHandler onResponse = nullptr;
    // The path now listened on, compared in OnRequestCalled with the one the portal returns.
    std::string requestPath;
    unsigned tokens = 0;
    // Weak, because a strong reference to itself would keep Core alive for ever. It must be set
    // before the first Subscribe or CallWithRequest, which copy it.
    std::weak_ptr<Core> self;

    ~Core() {
        if (cancel) {
            // Calls still under way end with an error; their callbacks then find no Core and only
            // free their data.
            g_cancellable_cancel(cancel);
            g_object_unref(cancel);
        }
        if (!bus) return;
        for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
        if (pendingRequest) g_dbus_connection_signal_unsubscribe(bus, pendingRequest);
        // The desktop forgets the shortcut with the session.
        if (!session.empty())
            g_dbus_connection_call(bus, kPortal, session.c_str(), kSession, "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        // The Close message is merely queued and its answer is not awaited, so it has to be
        // flushed before the connection is closed.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }

    void SetState(State s) {
        if (s == state) return;
        // Stored before the callback runs, so GetState called from within it gives the new state.
        state = s;
        if (changed) changed(s);
    }

    // A new handle token, and the request path the portal will answer on.
    std::string NextToken(const char* what) { return std::string("corvella_") + what + std::to_string(++tokens); }
    // For the unique name ":1.42" and the token "corvella_bind3" this gives
    // /org/freedesktop/portal/desktop/request/1_42/corvella_bind3.
    std::string RequestPathFor(const std::string& token) const {
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
        for (char& c : sender)
            if (c == '.') c = '_';
        return std::string(kPortalPath) + "/request/" + sender + "/" + token;
    }

    guint Subscribe(const char* interface, const char* member, const char* path, GDBusSignalCallback callback) {
        // Each subscription owns a weak reference of its own, which DeleteWeak frees when the
        // subscription ends.
        return g_dbus_connection_signal_subscribe(bus, kPortal, interface, member, path, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, callback, new Weak(self), DeleteWeak);
    }

    // Calls a portal method whose answer comes as the Response signal of a request
    // object; that signal is listened for before the call, on the path the portal will use.
    void CallWithRequest(const char* method, GVariant* parameters, const std::string& token, ResponseHandler handler) {
        onResponse = handler;
        WatchRequest(RequestPathFor(token));
        // The timeout covers the method's own reply only. The Response signal has no time limit
        // here, so the state can stay at kBinding for as long as the portal takes.
        g_dbus_connection_call(bus, kPortal, kPortalPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, cancel, OnRequestCalled, new Weak(self));
    }

    void WatchRequest(const std::string& path) {
        // The earlier subscription is dropped first, so the Response of one request at most is
        // listened for.
        if (pendingRequest) g_dbus_connection_signal_unsubscribe(bus, pendingRequest);
        requestPath = path;
        pendingRequest = Subscribe(kRequest, "Response", path.c_str(), OnResponse);
    }

    static std::shared_ptr<Core> From(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    static void OnProbed(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        // The call has to be finished and data freed even when Core is gone, so both come before
        // the test of core.
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        std::shared_ptr<Core> core = From(data);
        DeleteWeak(data);
        if (error) g_error_free(error);
        if (!core) return;
        // No reply means no portal, no such interface or no answer within kProbeTimeoutMs. With a
        // reply the version number itself is not looked at: that the property can be read is
        // enough.
        if (!reply) {
            core->SetState(State::kUnavailable);
            return;
        }
        core->CreateSession();
    }

    void CreateSession() {
        const std::string token = NextToken("session_request");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // This token names the session, the one above names the request; NextToken's counter keeps
        // them apart.
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(NextToken("session").c_str()));
        CallWithRequest("CreateSession", g_variant_new("(a{sv})", &options), token, &Core::OnSessionMade);
    }

    // The method's answer: the request's path, which older portals do not let the
    // caller foresee.
    static void OnRequestCalled(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
        std::shared_ptr<Core> core = From(data);
        DeleteWeak(data);
        if (error) g_error_free(error);
        if (!core) return;
        if (!reply) {
            core->Fail();
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        // When the portal chose another path than RequestPathFor worked out, the listening moves
        // there; onResponse stays set for it.
        if (path && core->requestPath != path) core->WatchRequest(path);
    }

    static void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
        std::shared_ptr<Core> core = From(data);
        // g_variant_get needs a value of exactly the type its format names, so the type is tested
        // first.
        if (!core || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        // The '@' in the format hands out a new reference, which is released here when the handler
        // is done.
        VariantPtr owned(results);
        g_dbus_connection_signal_unsubscribe(core->bus, core->pendingRequest);
        core->pendingRequest = 0;
        // The handler is copied and the request's fields are cleared before it runs, because
        // OnSessionMade starts the bind request and sets them anew. Clearing them afterwards would
        // lose the answer to that request.
        const ResponseHandler handler = core->onResponse;
        core->onResponse = nullptr;
        if (handler) (core.get()->*handler)(response, results);
    }

    // Before the shortcut is bound a failure means the portal cannot serve;
    // while binding it means the desktop did not give the shortcut.
    void Fail() { SetState(state == State::kBinding ? State::kRefused : State::kUnavailable); }

    void OnSessionMade(guint32 response, GVariant* results) {
        // Response 0 is success; any other number, or a result without a handle, leaves the
        // session empty and ends in Fail.
        session = response == 0 ? LookupPath(results, "session_handle") : std::string();
        if (session.empty()) {
            Fail();
            return;
        }
        subscriptions.push_back(Subscribe(kInterface, "Activated", kPortalPath, OnActivated));
        // Subscribed before the bind call, so that a session closed while binding is noticed.
        subscriptions.push_back(Subscribe(kSession, "Closed", session.c_str(), OnSessionClosed));
        // Must come before the call below: Fail reads this state to tell a refused shortcut from a
        // portal that cannot serve.
        SetState(State::kBinding);
        const std::string token = NextToken("bind");
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(shortcut.preferredTrigger.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut.id.c_str(), &properties);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // g_variant_new takes over the contents of both builders, so neither is cleared here.
        CallWithRequest("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options),
                        token, &Core::OnBound);
    }

    // Success alone is not enough: the shortcut counts as bound only when its id is in the
    // returned list.
    void OnBound(guint32 response, GVariant* results) {
        bool bound = false;
        VariantPtr list(response == 0 ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                                      : nullptr);
        if (list) {
            GVariantIter iter;
            g_variant_iter_init(&iter, list.get());
            const gchar* id = nullptr;
            GVariant* properties = nullptr;
            // id points into list and is not freed, while properties is a new reference that each
            // round has to release.
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
                if (shortcut.id == id) bound = true;
                g_variant_unref(properties);
            }
        }
        SetState(bound ? State::kBound : State::kRefused);
    }

    static void OnActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
        std::shared_ptr<Core> core = From(data);
        // Activations that arrive before the binding is confirmed, or after the session has
        // closed, are ignored.
        if (!core || core->state != State::kBound || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
            return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        // The subscription is on the portal's common path and does not filter by session, so
        // session and id are compared here.
        if (core->session == session && core->shortcut.id == id && core->activated) core->activated();
    }

    // The desktop ended the session: the shortcut is gone with it.
    static void OnSessionClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer data) {
        if (std::shared_ptr<Core> core = From(data)) {
            // With the path cleared, ~Core does not ask to close a session that has already ended.
            core->session.clear();
            core->SetState(State::kRefused);
        }
    }
};

GlobalShortcutsPortal::GlobalShortcutsPortal(const std::string& busAddress, Shortcut shortcut,
                                             std::function<void()> activated, std::function<void(State)> changed)
    : core_(std::make_shared<Core>()) {
    core_->self = core_;
    core_->shortcut = std::move(shortcut);
    core_->activated = std::move(activated);
    core_->changed = std::move(changed);
    // Without an address the state stays kUnavailable, and ~Core finds no bus to clean up.
    if (busAddress.empty()) return;
    GError* error = nullptr;
    // A connection of its own: closing it ends everything this object asked for.
    core_->bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!core_->bus) {
        g_error_free(error);
        return;
    }
    // Keeps a lost bus connection from ending the whole process.
    g_dbus_connection_set_exit_on_close(core_->bus, FALSE);
    core_->cancel = g_cancellable_new();
    // Set directly rather than through SetState, so changed is not called from the constructor.
    core_->state = State::kProbing;
    g_dbus_connection_call(core_->bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                           kProbeTimeoutMs, core_->cancel, Core::OnProbed, new Weak(core_));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;

GlobalShortcutsPortal::State GlobalShortcutsPortal::GetState() const { return core_->state; }

std::string GlobalShortcutsPortal::SessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    // A path that is missing or not a socket gives an empty address, on which the constructor
    // makes no connection.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    // Characters with a meaning in D-Bus addresses, such as ',' and ';', must be escaped;
    // /run/user/1000 gives unix:path=/run/user/1000/bus.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    const std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}
