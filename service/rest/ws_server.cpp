#include "service/rest/ws_server.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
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
  ClientWS(std::string sistema, std::string usuario)
      : Sistema(std::move(sistema)), Usuario(std::move(usuario)) {}
  virtual ~ClientWS() = default;
  const std::string Sistema;
  const std::string Usuario;
  // Sends one text frame; `done` gets whether it was written.
  virtual void Write(std::shared_ptr<const std::string> text, std::function<void(bool)> done) = 0;
  virtual void Close() = 0;
};

using ClientPtr = std::shared_ptr<ClientWS>;

// The hub: one thread owns the set of clients and every write to them. Registrations, removals
// and notices are handed off one at a time; whoever hands one off is released when it is taken.
class Hub {
 public:
  explicit Hub(std::chrono::milliseconds write_limit) : write_limit_(write_limit) {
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
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (const auto& c : clients_) c->Close();
    clients_.clear();
    count_ = 0;
  }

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

  // Writes still open for one notice.
  struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    std::set<ClientWS*> open;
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
      }
      cv_.notify_all();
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
    auto pending = std::make_shared<Pending>();
    std::vector<ClientPtr> targets;
    for (const auto& c : clients_) {
      if ((notice.sistema.empty() || c->Sistema == notice.sistema) &&
          (notice.usuario.empty() || c->Usuario == notice.usuario)) {
        targets.push_back(c);
      }
    }
    {
      std::lock_guard lock(pending->mutex);
      for (const auto& c : targets) pending->open.insert(c.get());
    }
    for (const auto& c : targets) {
      // A failed write is ignored: the client leaves when its own read fails.
      c->Write(text, [pending, raw = c.get()](bool) {
        std::lock_guard lock(pending->mutex);
        pending->open.erase(raw);
        pending->cv.notify_all();
      });
    }
    std::unique_lock lock(pending->mutex);
    pending->cv.wait_for(lock, write_limit_, [&] { return pending->open.empty(); });
    // A client still writing holds up every other notice: it is dropped.
    for (const auto& c : targets) {
      if (!pending->open.count(c.get())) continue;
      SPDLOG_INFO("pool.Unregister: {} - {} (escritura sin respuesta)", c->Sistema, c->Usuario);
      clients_.erase(c);
      c->Close();
    }
    count_ = clients_.size();
  }

  const std::chrono::milliseconds write_limit_;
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
  Connection(Stream&& stream, std::string sistema, std::string usuario)
      : ClientWS(std::move(sistema), std::move(usuario)), ws_(std::move(stream)) {}

  void Start(std::shared_ptr<Hub> hub, Request request) {
    hub_ = std::move(hub);
    request_ = std::move(request);
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = websocket::stream_base::none();
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws_.set_option(limits);
    // Every origin is accepted: the channel carries no credentials and only notices go out.
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
      self->request_ = {};
      if (ec) {
        SPDLOG_INFO("Upgrade: {}", ec.message());
        return;
      }
      self->hub_->Register(self, [self] {
        net::post(self->ws_.get_executor(), [self] { self->Read(); });
      });
    });
  }

  void Write(std::shared_ptr<const std::string> text, std::function<void(bool)> done) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), text, done]() {
      self->ws_.text(true);
      self->ws_.async_write(net::buffer(*text),
                            [text, done](beast::error_code ec, std::size_t) { done(!ec); });
    });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(self->ws_).close();
    });
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->buffer_.clear();
      if (!ec) return self->Read();
      // What the client sends is dropped; a failed read is its end.
      self->hub_->Unregister(self, [self] { self->Close(); });
    });
  }

  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Hub> hub_;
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

void IniciarWebSocket(std::chrono::milliseconds write_limit) {
  std::lock_guard lock(g_hub_mutex);
  if (!g_hub) g_hub = std::make_shared<Hub>(write_limit);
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
  const Request request = ctx.wire().request;
  ctx.TakeConnection(TakeOver{
      [hub, sistema, usuario, request](PlainStream&& s) {
        std::make_shared<Connection<PlainStream>>(std::move(s), sistema, usuario)
            ->Start(hub, request);
      },
      [hub, sistema, usuario, request](TlsStream&& s) {
        std::make_shared<Connection<TlsStream>>(std::move(s), sistema, usuario)
            ->Start(hub, request);
      }});
}

}  // namespace ov::rest
