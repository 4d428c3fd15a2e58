/*
 * Plays an internet gateway on loopback: one io_context, run by the thread the constructor starts,
 * carries a TCP acceptor for HTTP and a UDP socket for searches. Each connection carries one
 * request: serve() reads it, answer() turns it into bytes, a send mode and a stall, and serve()
 * sends them in that mode and closes. Test threads script replies and read records under mutex_,
 * which the server thread takes too; hang-ups and the most bytes sent are atomics. The mutex is
 * not recursive, so code holding it must not call a method that locks it.
 */
#include "fakes/upnp_gateway.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <memory>

namespace fakes {

namespace {

constexpr const char* kService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The description is cut in two at the control address of the WAN connection service, so
// description() only joins head, address and tail. The address goes in unescaped.
constexpr const char* kDescriptionHead = R"(<?xml version="1.0"?>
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
<controlURL>)";
constexpr const char* kDescriptionTail = R"(</controlURL><eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";
// One write in the modes without end, and the step by which sent grows. kLargeBody is exactly 1600
// of these, so a Large body stops at its announced length.
constexpr std::size_t kBlock = 64 * 1024;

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
  // Finds a bare tag only; an opening tag with a prefix or attributes does not match and reads as
  // empty.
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

// Headers alone, for answers whose body serve() writes itself. framing is a complete header line
// with its own line end, or empty, and then only the close of the connection marks the end of the
// body.
std::string head(int status, const char* type, const char* framing) {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}Connection: close\r\n\r\n", status,
                     status == 200 ? "OK" : "Internal Server Error", type, framing);
}

// Body bytes for the answers without end: elements opened and never closed.
const std::string& block() {
  static const std::string text = [] {
    std::string b;
    while (b.size() < kBlock) b += "<device><deviceList>";
    // The 20-character pair is appended 3277 times, 65540 bytes in all; the cut to 65536 keeps the
    // block as long as the chunk size line and the sent count take it to be.
    b.resize(kBlock);
    return b;
  }();
  return text;
}

}  // namespace

// The first accept and the first receive are queued before the thread starts, because io_.run()
// returns at once when it has no work. Until then no other thread exists, so defaults_ is filled
// without the lock.
UpnpGateway::UpnpGateway() : acceptor_(io_), ssdp_(io_), description_(description()) {
  asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(at.protocol());
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // Searches reach it at a loopback port of its own, never through the SSDP group.
  ssdp_.open(asio::ip::udp::v4());
  ssdp_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
  // Actions without an entry here, such as AddPortMapping, get a default Reply from next_reply():
  // success with an empty value.
  defaults_["GetExternalIPAddress"] = Reply{0, "203.0.113.9", {}};
  defaults_["AddAnyPortMapping"] = Reply{0, "40000", {}};
  accept_next();
  listen_searches();
  thread_ = std::thread([this] { io_.run(); });
}

UpnpGateway::~UpnpGateway() {
  // stop() makes run() return without finishing pending work, so a held or dripping connection
  // cannot delay the join. The join comes before the members the thread uses are destroyed.
  io_.stop();
  thread_.join();
}

std::string UpnpGateway::location() const {
  return fmt::format("http://127.0.0.1:{}/rootDesc.xml", port_);
}

asio::ip::udp::endpoint UpnpGateway::search_target() const {
  return ssdp_.local_endpoint();
}

std::string UpnpGateway::description(const std::string& control_url) {
  return kDescriptionHead + control_url + kDescriptionTail;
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

// Holds from the next request on: answer() copies the text into the response, so one already on
// its way keeps its own. The text goes out only with Whole and Drip; the modes without end and
// Large send block() instead.
void UpnpGateway::set_description(std::string xml, Send send) {
  std::lock_guard lock(mutex_);
  description_ = std::move(xml);
  description_send_ = send;
}

void UpnpGateway::set_drip_interval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  drip_interval_ = interval;
}

void UpnpGateway::set_devices(int devices) {
  std::lock_guard lock(mutex_);
  devices_ = devices;
}

std::vector<UpnpGateway::Call> UpnpGateway::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<UpnpGateway::Call> UpnpGateway::calls(const std::string& action) const {
  std::vector<Call> out;
  // calls() takes the lock and returns a copy, so this method must not lock mutex_ itself.
  for (auto& c : calls()) {
    if (c.action == action) out.push_back(c);
  }
  return out;
}

std::size_t UpnpGateway::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

std::size_t UpnpGateway::description_requests() const {
  std::lock_guard lock(mutex_);
  return description_requests_;
}

// Hands out scripted replies first in, first out, then the default for as long as it is asked. An
// action nobody set up gets an empty Reply, which means success, because operator[] creates the
// entry.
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
    // serve() only starts a coroutine, so the next accept is queued without waiting for this
    // answer and several connections can be open at once.
    serve(std::move(socket));
    accept_next();
  });
}

void UpnpGateway::listen_searches() {
  auto task = [](UpnpGateway* self) -> asio::awaitable<void> {
    char buffer[2048];
    for (;;) {
      asio::ip::udp::endpoint from;
      std::error_code ec;
      const auto n = co_await self->ssdp_.async_receive_from(
          asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
      // Only a cancelled receive ends the loop. Other errors and datagrams that do not begin with
      // M-SEARCH are passed over, so one of them cannot stop later searches from being answered.
      if (ec == asio::error::operation_aborted) co_return;
      if (ec || !std::string_view(buffer, n).starts_with("M-SEARCH")) continue;
      int devices = 0;
      {
        // The device count is copied so that the lock is not held across the sends below. With a
        // count of 0 the search is recorded but gets no answer.
        std::lock_guard lock(self->mutex_);
        ++self->searches_;
        devices = self->devices_;
      }
      for (int i = 0; i < devices; ++i) {
        // Three devices give /rootDesc.xml, /dev1/rootDesc.xml and /dev2/rootDesc.xml. They share
        // the ending answer() looks for, so each address serves the same description.
        const auto path =
            i == 0 ? std::string("/rootDesc.xml") : fmt::format("/dev{}/rootDesc.xml", i);
        const auto text = fmt::format(
            "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
            "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nUSN: "
            "uuid:fake-{0}::urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nEXT:\r\n"
            "SERVER: Fake/1.0 UPnP/1.1\r\nLOCATION: http://127.0.0.1:{1}{2}\r\n\r\n",
            i, self->port_, path);
        co_await self->ssdp_.async_send_to(asio::buffer(text), from,
                                           asio::redirect_error(asio::use_awaitable, ec));
      }
    }
  };
  asio::co_spawn(io_, task(this), asio::detached);
}

void UpnpGateway::serve(asio::ip::tcp::socket socket) {
  // No captures: the closure is gone once serve() returns.
  auto task = [](UpnpGateway* self, asio::ip::tcp::socket s) -> asio::awaitable<void> {
    try {
      asio::streambuf buf;
      auto header_end = co_await asio::async_read_until(s, buf, "\r\n\r\n", asio::use_awaitable);
      // The read may have gone past the blank line. Only header_end bytes are headers; what stays
      // in buf after consume() is the start of the body.
      std::string head_text(
          asio::buffers_begin(buf.data()),
          asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(header_end));
      buf.consume(header_end);
      Request request;
      // In "GET /rootDesc.xml HTTP/1.1" the spaces are at 3 and 17, so the path is the 13
      // characters from 4.
      auto sp1 = head_text.find(' ');
      auto sp2 = head_text.find(' ', sp1 + 1);
      request.method = head_text.substr(0, sp1);
      request.path = head_text.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t length = 0;
      std::size_t line = head_text.find("\r\n");
      // line stands on the line end before a field, so the field begins two characters on. The
      // blank line yields one empty field without a colon, after which line + 2 equals the size
      // and the loop ends.
      while (line != std::string::npos && line + 2 < head_text.size()) {
        auto next = head_text.find("\r\n", line + 2);
        std::string field = head_text.substr(line + 2, next - line - 2);
        auto colon = field.find(':');
        if (colon != std::string::npos) {
          std::string name = lower(field.substr(0, colon));
          std::string value = field.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          // A length that is no number makes stoul throw; the catch below then drops the
          // connection unanswered.
          if (name == "content-length") length = std::stoul(value);
          if (name == "soapaction") request.soap_action = value;
        }
        line = next;
      }
      // Part of the body may have come with the headers: of 500 bytes with 120 already in buf, 380
      // are read. The check also keeps the unsigned subtraction from wrapping.
      if (buf.size() < length) {
        co_await asio::async_read(s, buf, asio::transfer_exactly(length - buf.size()),
                                  asio::use_awaitable);
      }
      request.body.assign(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      const Answer answer = self->answer(request);
      std::chrono::milliseconds drip;
      {
        std::lock_guard lock(self->mutex_);
        drip = self->drip_interval_;
      }
      // A stall takes precedence over the send mode. The timer does not notice a client that
      // leaves early, and such a connection is not counted in hangups_.
      if (answer.stall.count() > 0) {
        asio::steady_timer timer(s.get_executor(), answer.stall);
        co_await timer.async_wait(asio::use_awaitable);
        co_return;
      }
      std::error_code ec;
      std::uint64_t sent = 0;
      // Raises most_sent_ to this connection's count unless it is already as high; a failed
      // exchange reloads most and the test runs again. hangups_ goes up last, so a test that has
      // seen the hang-up also sees its byte count.
      auto left = [&] {
        std::uint64_t most = self->most_sent_.load();
        while (sent > most && !self->most_sent_.compare_exchange_weak(most, sent)) {
        }
        self->hangups_.fetch_add(1);
      };
      // Failures land in ec instead of being thrown, so each caller that goes on writing must
      // check it.
      auto write = [&s, &ec](std::string_view bytes) {
        return asio::async_write(s, asio::buffer(bytes.data(), bytes.size()),
                                 asio::redirect_error(asio::use_awaitable, ec));
      };
      switch (answer.send) {
        case Send::Whole:
          co_await write(answer.head);
          break;
        case Send::Stall: {
          // Held until the client goes.
          char byte;
          // The request has been read in full, so this read completes when the client closes; a
          // further byte from it would end the hold too.
          co_await s.async_read_some(asio::buffer(&byte, 1),
                                     asio::redirect_error(asio::use_awaitable, ec));
          left();
          co_return;
        }
        case Send::Drip:
          // The headers are dripped as well: an answer of 300 bytes at the default interval of one
          // second takes about five minutes.
          for (char c : answer.head) {
            co_await write(std::string_view(&c, 1));
            if (ec) {
              left();
              co_return;
            }
            ++sent;
            asio::steady_timer timer(s.get_executor(), drip);
            co_await timer.async_wait(asio::use_awaitable);
          }
          break;
        case Send::Endless:
        case Send::Chunked:
        case Send::HugeChunk:
        case Send::Large: {
          co_await write(answer.head);
          // The size is hexadecimal: 1 with 15 zeros is 16^15, or 2^60, so the plain blocks that
          // follow all count as data of this one chunk.
          if (!ec && answer.send == Send::HugeChunk) co_await write("1000000000000000\r\n");
          const auto chunk = fmt::format("{:x}\r\n{}\r\n", kBlock, block());
          const std::string_view piece = answer.send == Send::Chunked ? chunk : block();
          // Large stops by itself after 1600 blocks; the other modes go on until a write fails.
          // sent counts the blocks alone, without headers or chunk framing.
          while (!ec && (answer.send != Send::Large || sent < kLargeBody)) {
            co_await write(piece);
            if (!ec) sent += kBlock;
          }
          if (ec) {
            left();
            co_return;
          }
          break;
        }
      }
      std::error_code ignored;
      s.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
      // A client that went away: nothing to answer.
    }
  };
  asio::co_spawn(io_, task(this, std::move(socket)), asio::detached);
}

// A GET asks for the description; any other method is taken as a SOAP action, whatever its path.
UpnpGateway::Answer UpnpGateway::answer(const Request& request) {
  Answer out;
  // A null result means the body belongs in head, an empty string means headers without a framing
  // line. Callers therefore test the pointer, not the text.
  const auto framing = [](Send send) -> const char* {
    switch (send) {
      case Send::Endless:
        return "";
      case Send::Chunked:
      case Send::HugeChunk:
        return "Transfer-Encoding: chunked\r\n";
      default:
        return nullptr;
    }
  };
  if (request.method == "GET") {
    if (!request.path.ends_with("/rootDesc.xml")) {
      out.head = http(404, "", "text/plain");
      return out;
    }
    std::lock_guard lock(mutex_);
    ++description_requests_;
    out.stall = description_stall_;
    out.send = description_send_;
    if (out.send == Send::Large) {
      out.head = head(200, "text/xml", fmt::format("Content-Length: {}\r\n", kLargeBody).c_str());
    } else if (const char* f = framing(out.send)) {
      out.head = head(200, "text/xml", f);
    } else {
      out.head = http(200, description_, "text/xml");
    }
    return out;
  }
  std::string action = request.soap_action;
  std::erase(action, '"');
  // Keeps the action name after the '#' of the service type. Without a '#', npos + 1 wraps to 0
  // and the whole string stays.
  action = action.substr(action.find('#') + 1);
  Call call{action, {}};
  for (const char* name :
       {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
        "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"}) {
    // Only arguments present in the body are recorded, so a test can tell a missing one from an
    // empty one; element() returns the same for both.
    if (request.body.find(std::string("<") + name + ">") != std::string::npos) {
      call.args[name] = element(request.body, name);
    }
  }
  {
    // Recorded before the reply is chosen, so stalled and refused calls are listed too. The scope
    // releases the lock that next_reply() takes again.
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  Reply reply = next_reply(action);
  out.stall = reply.stall;
  out.send = reply.send;
  constexpr const char* kXml = "text/xml; charset=\"utf-8\"";
  if (out.send == Send::Large) {
    out.head = head(200, kXml, fmt::format("Content-Length: {}\r\n", kLargeBody).c_str());
    return out;
  }
  if (const char* f = framing(out.send)) {
    out.head = head(200, kXml, f);
    return out;
  }
  // A scripted body wins over an error code, while the modes handled above ignore both.
  if (reply.body) {
    out.head = http(200, *reply.body, kXml);
    return out;
  }
  if (reply.error != 0) {
    auto fault = fmt::format(
        "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>{}</errorCode>"
        "<errorDescription>Scripted</errorDescription></UPnPError></detail></s:Fault>",
        reply.error);
    out.head = http(500, envelope(fault), kXml);
    return out;
  }
  std::string body;
  // Only these two actions return a value: the default for AddAnyPortMapping gives
  // <NewReservedPort>40000</NewReservedPort>. Others get an empty response element.
  if (action == "GetExternalIPAddress") {
    body = "<NewExternalIPAddress>" + reply.value + "</NewExternalIPAddress>";
  } else if (action == "AddAnyPortMapping") {
    body = "<NewReservedPort>" + reply.value + "</NewReservedPort>";
  }
  out.head = http(200,
                  envelope(fmt::format("<u:{0}Response xmlns:u=\"{1}\">{2}</u:{0}Response>", action,
                                       kService, body)),
                  kXml);
  return out;
}

}  // namespace fakes
