#include "service/rest/ws_server.h"

#include "helper/text_case.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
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
#include "service/rest/http_wire.h"

namespace ov::rest {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;

namespace {

// One connected client as the hub sees it; the connection's own strand does the I/O.
class ClientWS {
 public:
  ClientWS(std::string sistema, std::string usuario, std::string base)
      : Sistema(std::move(sistema)), Usuario(std::move(usuario)), Base(std::move(base)) {}
  virtual ~ClientWS() = default;
  const std::string Sistema;
  const std::string Usuario;
  const std::string Base;  // the company database the client registered for; may be empty
  // Queues one text frame for the client and returns at once.
  virtual void Write(std::shared_ptr<const std::string> text) = 0;
  virtual void Close() = 0;
};

using ClientPtr = std::shared_ptr<ClientWS>;

// The hub: one thread owns the set of clients. Registrations, removals and notices are handed
// off one at a time; whoever hands one off is released when it is taken. The hub only queues a
// notice on each client, so neither it nor a sender ever waits on a client.
class Hub {
 public:
  explicit Hub(const WebSocketLimits& limits) : limits_(limits) {
    SPDLOG_INFO("IniciarWebSocket: Canal");
    SPDLOG_INFO("IniciarWebSocket: Pool");
    thread_ = std::thread([this] { Loop(); });
  }
  ~Hub() { Stop(); }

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

  const WebSocketLimits& limits() const { return limits_; }

  // `on_taken` runs on the hub's thread once the hub has taken the item, before it acts on it.
  void Register(ClientPtr client, std::function<void()> on_taken) {
    Put({Item::kRegister, std::move(client), {}, std::move(on_taken)}, false);
  }
  void Unregister(ClientPtr client, std::function<void()> on_taken) {
    Put({Item::kUnregister, std::move(client), {}, std::move(on_taken)}, false);
  }
  void Notify(NotificaWS notice) { Put({Item::kNotice, nullptr, std::move(notice), {}}, true); }

  std::size_t Count() const { return count_; }

 private:
  struct Item {
    enum Kind { kRegister, kUnregister, kNotice } kind;
    ClientPtr client;
    NotificaWS notice;
    std::function<void()> on_taken;
  };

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
    if (wait) cv_.wait(lock, [&] { return taken_ >= ticket || stop_; });
  }

  void Loop() {
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        item = std::move(queue_.front());
        queue_.pop_front();
        ++taken_;
        cv_.notify_all();
      }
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
        if (item.on_taken) item.on_taken();
        break;
      case Item::kUnregister:
        SPDLOG_INFO("pool.Unregister: {} - {}", item.client->Sistema, item.client->Usuario);
        clients_.erase(item.client);
        count_ = clients_.size();
        if (item.on_taken) item.on_taken();
        break;
      case Item::kNotice:
        Send(item.notice);
        break;
    }
  }

  void Send(NotificaWS& notice) {
    notice.id = static_cast<std::int64_t>(std::time(nullptr));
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

std::mutex g_hub_mutex;
std::shared_ptr<Hub> g_hub;

std::shared_ptr<Hub> CurrentHub() {
  std::lock_guard lock(g_hub_mutex);
  return g_hub;
}

template <class Stream>
class Connection : public ClientWS, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Stream&& stream, std::string sistema, std::string usuario, std::string base,
             const WebSocketLimits& limits)
      : ClientWS(std::move(sistema), std::move(usuario), std::move(base)),
        ws_(std::move(stream)),
        write_timer_(ws_.get_executor()),
        limits_(limits) {}

  // The connection holds the hub weakly: the hub holds its clients, and a stopped hub must be
  // able to go with every connection it had.
  void Start(const std::shared_ptr<Hub>& hub, Request request) {
    hub_ = hub;
    request_ = std::move(request);
    websocket::stream_base::timeout limits =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    limits.idle_timeout = limits_.idle_timeout;
    limits.keep_alive_pings = true;
    ws_.set_option(limits);
    ws_.read_message_max(limits_.max_message);
    // The web-socket timeouts replace the HTTP ones from here on.
    beast::get_lowest_layer(ws_).expires_never();
    // Every origin is accepted: the channel carries no credentials and only notices go out.
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
      self->request_ = {};
      if (ec) {
        SPDLOG_INFO("Upgrade: {}", ec.message());
        return;
      }
      auto hub = self->hub_.lock();
      if (!hub) return self->Close();
      hub->Register(self,
                    [self] { net::post(self->ws_.get_executor(), [self] { self->Read(); }); });
    });
  }

  void Write(std::shared_ptr<const std::string> text) override {
    net::post(ws_.get_executor(),
              [self = this->shared_from_this(), text = std::move(text)]() mutable {
                self->Enqueue(std::move(text));
              });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->Shut(); });
  }

 private:
  // On the strand from here on.
  void Enqueue(std::shared_ptr<const std::string> text) {
    if (closed_) return;
    if (outbox_.size() >= limits_.max_queue) {
      Drop("cola llena");
      return;
    }
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) WriteNext();
  }

  void WriteNext() {
    const std::uint64_t write = ++writes_;
    write_timer_.expires_after(limits_.write_limit);
    write_timer_.async_wait([self = this->shared_from_this(), write](beast::error_code ec) {
      // A timer already due when its write finished must not drop the client.
      if (!ec && self->written_ < write) self->Drop("escritura sin respuesta");
    });
    ws_.text(true);
    ws_.async_write(net::buffer(*outbox_.front()),
                    [self = this->shared_from_this(), write](beast::error_code ec, std::size_t) {
                      self->written_ = write;
                      self->write_timer_.cancel();
                      // A failed write needs nothing more: the client leaves when its read fails.
                      if (ec || self->closed_) return;
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->WriteNext();
                    });
  }

  // The read fails once the socket is shut, and the client leaves the hub from there.
  void Drop(const char* why) {
    if (closed_) return;
    SPDLOG_INFO("pool.Unregister: {} - {} ({})", Sistema, Usuario, why);
    Shut();
  }

  void Shut() {
    if (closed_) return;
    closed_ = true;
    outbox_.clear();
    write_timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      // What the client sends is dropped, and its room with it.
      self->buffer_.clear();
      self->buffer_.shrink_to_fit();
      if (!ec) return self->Read();
      // A failed read (closed, too large a message, silent past its time) is its end.
      auto hub = self->hub_.lock();
      if (!hub) return self->Shut();
      hub->Unregister(self, [self] { self->Close(); });
    });
  }

  websocket::stream<Stream> ws_;
  net::steady_timer write_timer_;
  const WebSocketLimits limits_;
  beast::flat_buffer buffer_{limits_.max_message};
  std::deque<std::shared_ptr<const std::string>> outbox_;
  std::uint64_t writes_ = 0, written_ = 0;
  bool closed_ = false;
  std::weak_ptr<Hub> hub_;
  Request request_;
};

}  // namespace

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

void IniciarWebSocket(WebSocketLimits limits) {
  std::lock_guard lock(g_hub_mutex);
  if (!g_hub) g_hub = std::make_shared<Hub>(limits);
}

void DetenerWebSocket() {
  std::shared_ptr<Hub> hub;
  {
    std::lock_guard lock(g_hub_mutex);
    hub = std::move(g_hub);
    g_hub.reset();
  }
  if (hub) hub->Stop();
}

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
  ctx.TakeConnection(TakeOver{
      [hub, sistema, usuario, base, request](PlainStream&& s) {
        std::make_shared<Connection<PlainStream>>(std::move(s), sistema, usuario, base,
                                                  hub->limits())
            ->Start(hub, request);
      },
      [hub, sistema, usuario, base, request](TlsStream&& s) {
        std::make_shared<Connection<TlsStream>>(std::move(s), sistema, usuario, base,
                                                hub->limits())
            ->Start(hub, request);
      }});
}

}  // namespace ov::rest
