/*
 * Runs the web-socket notification hub: one Hub behind a global pointer, with a thread of its own
 * that owns the client set. Connections hand registrations and removals to Put through the HubLink
 * interface, and senders hand notices in through EnviarNotifica. Loop takes items in arrival order
 * and Handle applies them, so the client set is changed only on the hub's thread while it runs.
 * NotificaHandler gives the HTTP connection to StartConnection, which later registers the client.
 * IniciarWebSocket must run before handlers and notices find a hub; DetenerWebSocket removes it
 * and closes its clients.
 */
#include "service/http/ws_server.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "helper/text_case.h"
#include "service/http/http_wire.h"
#include "service/http/ws_hub_link.h"

namespace ov::rest {

namespace {

using ws_detail::ClientPtr;

// The hub: one thread owns the set of clients. Registrations, removals and notices are handed
// off one at a time; whoever hands one off is released when it is taken. The hub only queues a
// notice on each client, so neither it nor a sender ever waits on a client.
class Hub : public ws_detail::HubLink {
 public:
  // The thread starts last, in the body, once every member it reads exists; it must be joined
  // before the hub is destroyed, which ~Hub does through Stop.
  explicit Hub(const WebSocketLimits& limits) : limits_(limits) {
    SPDLOG_INFO("IniciarWebSocket: Canal");
    SPDLOG_INFO("IniciarWebSocket: Pool");
    thread_ = std::thread([this] { Loop(); });
  }
  ~Hub() { Stop(); }

  // Setting stop_ under the lock wakes Loop and any sender waiting in Put. clients_ and queue_ are
  // touched only after the join, when the hub's thread no longer runs; items still queued are
  // discarded unhandled. A second call returns at once.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      stop_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    for (const auto& c : clients_) c->Close();
    clients_.clear();
    queue_.clear();
    count_ = 0;
  }

  const WebSocketLimits& limits() const override { return limits_; }

  // `on_taken` runs on the hub's thread once the hub has taken the item, before it acts on it.
  void Register(ClientPtr client, std::function<void()> on_taken) override {
    Put({Item::kRegister, std::move(client), {}, std::move(on_taken)}, false);
  }
  void Unregister(ClientPtr client, std::function<void()> on_taken) override {
    Put({Item::kUnregister, std::move(client), {}, std::move(on_taken)}, false);
  }
  // Only notices wait: the sender returns once Loop has dequeued the notice, not once clients have
  // written it.
  void Notify(NotificaWS notice) { Put({Item::kNotice, nullptr, std::move(notice), {}}, true); }

  // count_ is atomic, so this is read from any thread without the hub's lock; it is refreshed
  // after each registration and removal.
  std::size_t Count() const { return count_; }

 private:
  struct Item {
    enum Kind { kRegister, kUnregister, kNotice } kind;
    ClientPtr client;
    NotificaWS notice;
    std::function<void()> on_taken;
  };

  // Each item gets a ticket from posted_ in queue order, and Loop counts dequeued items in taken_,
  // so taken_ reaching the ticket means this item has left the queue. Example: the fifth item
  // posted gets ticket 5 and its sender waits until five items have been taken.
  void Put(Item item, bool wait) {
    std::unique_lock lock(mutex_);
    if (stop_) {
      // Nobody will take it: a removal still closes its connection.
      lock.unlock();
      if (item.on_taken) item.on_taken();
      return;
    }
    const std::uint64_t ticket = ++posted_;
    queue_.push_back(std::move(item));
    cv_.notify_all();
    // stop_ also releases a waiter whose item will never be taken.
    if (wait) cv_.wait(lock, [&] { return taken_ >= ticket || stop_; });
  }

  // Loop returns on stop_ even with items still queued.
  void Loop() {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        item = std::move(queue_.front());
        queue_.pop_front();
        // taken_ rises and waiters are woken before Handle runs, so a sender is released without
        // waiting on Send.
        ++taken_;
        cv_.notify_all();
      }
      // An exception from one item is logged and the loop goes on with the next.
      try {
        Handle(item);
      } catch (const std::exception& e) {
        SPDLOG_ERROR("IniciarWebSocket: {}", e.what());
      }
    }
  }

  void Handle(Item& item) {
    switch (item.kind) {
      case Item::kRegister:
        clients_.insert(item.client);
        count_ = clients_.size();
        SPDLOG_INFO("pool.Register: {} - {}", item.client->Sistema, item.client->Usuario);
        // on_taken runs after the insert: the connection starts reading only once it is in the
        // set, so its later Unregister finds it there.
        if (item.on_taken) item.on_taken();
        break;
      case Item::kUnregister:
        SPDLOG_INFO("pool.Unregister: {} - {}", item.client->Sistema, item.client->Usuario);
        clients_.erase(item.client);
        count_ = clients_.size();
        // After the erase, the connection's on_taken closes its socket.
        if (item.on_taken) item.on_taken();
        break;
      case Item::kNotice:
        Send(item.notice);
        break;
    }
  }

  void Send(NotificaWS& notice) {
    // id is the current time in whole seconds, so notices sent within one second share it.
    notice.id = static_cast<std::int64_t>(std::time(nullptr));
    // Serialized once and shared: each matching client queues the same text.
    const auto text = std::make_shared<const std::string>(NotificaJson(notice));
    for (const auto& c : clients_) {
      // A notice that names its company reaches only the clients registered for it.
      if ((notice.sistema.empty() || c->Sistema == notice.sistema) &&
          (notice.usuario.empty() || c->Usuario == notice.usuario) &&
          (notice.base.empty() || helper::AsciiUpper(c->Base) == helper::AsciiUpper(notice.base))) {
        c->Write(text);
      }
    }
  }

  const WebSocketLimits limits_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  std::uint64_t posted_ = 0;
  std::uint64_t taken_ = 0;
  bool stop_ = false;
  std::set<ClientPtr> clients_;  // the hub's thread alone
  std::atomic<std::size_t> count_{0};
  std::thread thread_;
};

// g_hub_mutex guards only the pointer; calls on the hub happen outside it, on a copy.
std::mutex g_hub_mutex;
std::shared_ptr<Hub> g_hub;

// The copy keeps the hub alive for the caller even if DetenerWebSocket drops the global meanwhile.
std::shared_ptr<Hub> CurrentHub() {
  std::lock_guard lock(g_hub_mutex);
  return g_hub;
}

}  // namespace

// ordered_json keeps members in insertion order; data is base64 text or JSON null. The replace
// handler turns invalid UTF-8 in the strings into replacement characters instead of throwing.
std::string NotificaJson(const NotificaWS& n) {
  nlohmann::ordered_json j;
  j["sistema"] = n.sistema;
  j["usuario"] = n.usuario;
  j["mensaje"] = n.mensaje;
  j["tipo"] = n.tipo;
  j["id"] = n.id;
  if (n.data) {
    j["data"] = helper::EncodeBase64(*n.data);
  } else {
    j["data"] = nullptr;
  }
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only the first call's limits take effect; after DetenerWebSocket a new call creates a new hub.
void IniciarWebSocket(WebSocketLimits limits) {
  std::lock_guard lock(g_hub_mutex);
  if (!g_hub) g_hub = std::make_shared<Hub>(limits);
}

// Stop runs after the global lock is released, so joining the hub's thread never holds up
// CurrentHub callers.
void DetenerWebSocket() {
  std::shared_ptr<Hub> hub;
  {
    std::lock_guard lock(g_hub_mutex);
    hub = std::move(g_hub);
    g_hub.reset();
  }
  if (hub) hub->Stop();
}

// Without a hub the notice is logged and dropped.
void EnviarNotifica(NotificaWS notice) {
  auto hub = CurrentHub();
  if (!hub) {
    SPDLOG_ERROR("Notifica: hub sin iniciar");
    return;
  }
  hub->Notify(std::move(notice));
}

std::size_t ClientesWebSocket() {
  auto hub = CurrentHub();
  return hub ? hub->Count() : 0;
}

// The query values and a copy of the upgrade request are captured by value, so the handoff lambdas
// own them; there is one lambda per stream kind, each reaching the matching StartConnection
// overload.
void NotificaHandler(Context& ctx) {
  auto hub = CurrentHub();
  if (!hub) {
    ctx.Reply(503, "text/plain; charset=utf-8", "503 Service Unavailable");
    return;
  }
  const std::string sistema = ctx.Query("sistema");
  const std::string usuario = ctx.Query("usuario");
  const std::string base = ctx.Query("nombre_base");
  const Request request = ctx.wire().request;
  ctx.TakeConnection(
      TakeOver{[hub, sistema, usuario, base, request](PlainStream&& s) {
                 ws_detail::StartConnection(std::move(s), sistema, usuario, base, hub, request);
               },
               [hub, sistema, usuario, base, request](TlsStream&& s) {
                 ws_detail::StartConnection(std::move(s), sistema, usuario, base, hub, request);
               }});
}

}  // namespace ov::rest
