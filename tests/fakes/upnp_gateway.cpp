#include "fakes/upnp_gateway.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <memory>

namespace fakes {

namespace {

constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

constexpr const char* kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Fake gateway</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL>
<SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";

std::string envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?>\r\n<s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         body + "</s:Body></s:Envelope>\r\n";
}

std::string http(int status, const std::string& body, const char* type) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, status == 200 ? "OK" : (status == 404 ? "Not Found" : "Internal Server Error"), type,
      body.size(), body);
}

// The text of <name>...</name> inside xml, or empty.
std::string element(const std::string& xml, const std::string& name) {
  auto open = xml.find("<" + name + ">");
  if (open == std::string::npos) return {};
  open += name.size() + 2;
  auto close = xml.find("</" + name + ">", open);
  return close == std::string::npos ? std::string() : xml.substr(open, close - open);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

UpnpGateway::UpnpGateway() : acceptor_(io_) {
  asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(at.protocol());
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  defaults_["GetExternalIPAddress"] = Reply{0, "203.0.113.9", {}};
  defaults_["AddAnyPortMapping"] = Reply{0, "40000", {}};
  accept_next();
  thread_ = std::thread([this] { io_.run(); });
}

UpnpGateway::~UpnpGateway() {
  io_.stop();
  thread_.join();
}

std::string UpnpGateway::location() const {
  return fmt::format("http://127.0.0.1:{}/rootDesc.xml", port_);
}

void UpnpGateway::script(const std::string& action, Reply reply) {
  std::lock_guard lock(mutex_);
  scripts_[action].push_back(std::move(reply));
}

void UpnpGateway::set_default(const std::string& action, Reply reply) {
  std::lock_guard lock(mutex_);
  defaults_[action] = std::move(reply);
}

void UpnpGateway::stall_description(std::chrono::milliseconds stall) {
  std::lock_guard lock(mutex_);
  description_stall_ = stall;
}

std::vector<UpnpGateway::Call> UpnpGateway::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<UpnpGateway::Call> UpnpGateway::calls(const std::string& action) const {
  std::vector<Call> out;
  for (auto& c : calls()) {
    if (c.action == action) out.push_back(c);
  }
  return out;
}

UpnpGateway::Reply UpnpGateway::next_reply(const std::string& action) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[action];
  if (!queue.empty()) {
    Reply r = queue.front();
    queue.pop_front();
    return r;
  }
  return defaults_[action];
}

void UpnpGateway::accept_next() {
  acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (ec) return;
    serve(std::move(socket));
    accept_next();
  });
}

void UpnpGateway::serve(asio::ip::tcp::socket socket) {
  // No captures: the closure is gone once serve() returns.
  auto task = [](UpnpGateway* self, asio::ip::tcp::socket s) -> asio::awaitable<void> {
    try {
      asio::streambuf buf;
      auto header_end = co_await asio::async_read_until(s, buf, "\r\n\r\n", asio::use_awaitable);
      std::string head(asio::buffers_begin(buf.data()),
                       asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(header_end));
      buf.consume(header_end);
      Request request;
      auto sp1 = head.find(' ');
      auto sp2 = head.find(' ', sp1 + 1);
      request.method = head.substr(0, sp1);
      request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t length = 0;
      std::size_t line = head.find("\r\n");
      while (line != std::string::npos && line + 2 < head.size()) {
        auto next = head.find("\r\n", line + 2);
        std::string field = head.substr(line + 2, next - line - 2);
        auto colon = field.find(':');
        if (colon != std::string::npos) {
          std::string name = lower(field.substr(0, colon));
          std::string value = field.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          if (name == "content-length") length = std::stoul(value);
          if (name == "soapaction") request.soap_action = value;
        }
        line = next;
      }
      if (buf.size() < length) {
        co_await asio::async_read(s, buf, asio::transfer_exactly(length - buf.size()),
                                  asio::use_awaitable);
      }
      request.body.assign(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      std::string response;
      std::chrono::milliseconds stall{0};
      self->answer(s, request, response, stall);
      if (stall.count() > 0) {
        asio::steady_timer timer(s.get_executor(), stall);
        co_await timer.async_wait(asio::use_awaitable);
        co_return;
      }
      co_await asio::async_write(s, asio::buffer(response), asio::use_awaitable);
      std::error_code ignored;
      s.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
      // A client that went away: nothing to answer.
    }
  };
  asio::co_spawn(io_, task(this, std::move(socket)), asio::detached);
}

void UpnpGateway::answer(asio::ip::tcp::socket&, const Request& request, std::string& response,
                         std::chrono::milliseconds& stall) {
  if (request.method == "GET") {
    if (request.path != "/rootDesc.xml") {
      response = http(404, "", "text/plain");
      return;
    }
    {
      std::lock_guard lock(mutex_);
      stall = description_stall_;
    }
    response = http(200, kDescription, "text/xml");
    return;
  }
  std::string action = request.soap_action;
  std::erase(action, '"');
  action = action.substr(action.find('#') + 1);
  Call call{action, {}};
  for (const char* name :
       {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
        "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"}) {
    if (request.body.find(std::string("<") + name + ">") != std::string::npos) {
      call.args[name] = element(request.body, name);
    }
  }
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  Reply reply = next_reply(action);
  stall = reply.stall;
  if (reply.error != 0) {
    auto fault = fmt::format(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>{}</errorCode>"
        "<errorDescription>Scripted</errorDescription></UPnPError></detail></s:Fault>",
        reply.error);
    response = http(500, envelope(fault), "text/xml; charset=\"utf-8\"");
    return;
  }
  std::string out;
  if (action == "GetExternalIPAddress") {
    out = "<NewExternalIPAddress>" + reply.value + "</NewExternalIPAddress>";
  } else if (action == "AddAnyPortMapping") {
    out = "<NewReservedPort>" + reply.value + "</NewReservedPort>";
  }
  response = http(200,
                  envelope(fmt::format("<u:{0}Response xmlns:u=\"{1}\">{2}</u:{0}Response>", action,
                                       kService, out)),
                  "text/xml; charset=\"utf-8\"");
}

}  // namespace fakes
