// melvarod end to end: the program against melvaro-sim on pseudo-terminals,
// through its HTTP API and live WebSocket, as a browser or a script uses it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "../ctl/ctl_process.h"
#include "device/field_table.h"
#include "device/parameter_names.h"
#include "device/protocol.h"
#include "fresh_dir.h"
#include "service_process.h"
#include "venue_client.h"

namespace melvaro::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// Binds to port 0 on loopback so the kernel picks an unused port, reads the number back with
// getsockname and closes the socket. The service is then configured to listen on that number.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The frame as the simulator logs it: bytes in hex.
std::string Hex(std::string_view bytes) {
    std::string out;
    // Each byte becomes two upper-case hex digits and a space, and this buffer holds those three
    // characters plus the terminator. So three bytes give nine characters before the last space is
    // dropped.
    char byte[4];
    for (char c : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
        out += byte;
    }
    out.pop_back();
    return out;
}

// Builds the hex text of the frame the service should send to change one parameter live. The
// name's offset is mapped to its field and index, then LiveCommand wraps the key and value byte.
// The name must be one OffsetOfName knows, as its result is dereferenced unchecked.
std::string LiveFrame(const std::string& name, std::uint8_t byte) {
    const FieldAt at = FieldAtOffset(*OffsetOfName(name));
    return Hex(LiveCommand(LiveKey(at.field, at.index), LiveValue(at.field, byte)));
}

// Polls `check` every 20 ms. It returns false only when a check has failed and the deadline is
// already past, so a condition met just after a sleep still counts.
template <class Check> bool Eventually(Check check, int waitMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Adds a user through the service's passwd command, with the password and a newline on stdin. A
// failed ASSERT here returns only from this helper.
void AddUser(const fs::path& users, const std::string& name, const std::string& role,
             const std::string& password) {
    ASSERT_EQ(
        RunService({"passwd", "--users", users.string(), name, "--role", role}, password + "\n")
            .exitCode,
        0);
}

// Counts overlapping matches too, since each search restarts one character after the last match:
// "aaa" holds "aa" twice.
std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// Three rooms: "a" and "b" (a paced line) answer, "s" is silent.
class VenueService : public ::testing::Test {
protected:
    // Runs once for all VenueService tests, so they share one service, three simulators and one
    // users file. Later tests may therefore see changes earlier ones left in room a. Simulator a
    // is reached through the path given with --link, so a test can restart it at the same place.
    static void SetUpTestSuite() {
        dir_ = FreshDir("melvarod-service");
        simA_.emplace(dir_, std::vector<std::string>{"--link", (dir_ / "a.tty").string()});
        simB_.emplace(dir_, std::vector<std::string>{"--pace"});
        simS_.emplace(dir_, std::vector<std::string>{"--silent"});
        AddUser(dir_ / "users", "tech", "technician", "tech pass");
        AddUser(dir_ / "users", "amy", "staff", "amy pass");
        port_ = FreePort();
        // The [staff] table limits the staff role to micVolume from -30 dB to 0 dB and keyShift
        // from b2 to #4. The /api/me and refusal tests depend on these bounds.
        std::ofstream(dir_ / "melvarod.toml")
            << "listen = \"127.0.0.1:" << port_ << "\"\nusers = \"users\"\naudit = \"audit.log\"\n"
            << "[[room]]\nname = \"a\"\ntitle = \"3号包厢\"\nport = \"" << (dir_ / "a.tty").string()
            << "\"\n[[room]]\nname = \"b\"\nport = \"" << simB_->Path()
            << "\"\n[[room]]\nname = \"s\"\nport = \"" << simS_->Path()
            << "\"\n[staff]\nmicVolume = [\"-30 dB\", \"0 dB\"]\nkeyShift = [\"b2\", \"#4\"]\n";
        service_.emplace(dir_ / "melvarod.toml", dir_ / "melvarod.log");
        ASSERT_TRUE(service_->WaitListening(port_)) << service_->Log();
        HttpClient tech = Client();
        ASSERT_EQ(tech.Login("tech", "tech pass").status, 200);
        // Every test starts with a and b online and s offline, s because its simulator never
        // answers.
        ASSERT_TRUE(Eventually([&] {
            const std::string rooms = tech.Send("GET", "/api/rooms").body;
            return Count(rooms, "\"state\":\"online\"") == 2 &&
                   Count(rooms, "\"state\":\"offline\"") == 1;
        })) << service_->Log();
    }
    // Resets the service, then the simulators, and removes the folder only after every process
    // that used files in it has ended.
    static void TearDownTestSuite() {
        // A sanitizer's finding in the service shows as its exit code.
        EXPECT_EQ(service_->Stop(), 0) << service_->Log();
        service_.reset();
        simA_.reset();
        simB_.reset();
        simS_.reset();
        fs::remove_all(dir_);
    }

    // A fresh client without a session. The empty second field of Endpoint is used for plain HTTP
    // here, where VenueTls passes its certificate.
    static HttpClient Client() { return HttpClient(Endpoint{port_, ""}); }
    // Logs in with the password convention AddUser set up here, the user name followed by " pass":
    // As("amy") sends "amy pass".
    static HttpClient As(const std::string& user) {
        HttpClient client = Client();
        EXPECT_EQ(client.Login(user, user + " pass").status, 200);
        return client;
    }
    // The Origin of this server's own pages. The live socket refuses a foreign or missing one with
    // 403.
    static std::string Origin() { return "http://127.0.0.1:" + std::to_string(port_); }

    static inline fs::path dir_;
    static inline int port_ = 0;
    // optional lets these be built in SetUpTestSuite and destroyed in a chosen order in
    // TearDownTestSuite.
    static inline std::optional<Simulator> simA_, simB_, simS_;
    static inline std::optional<ServiceProcess> service_;
};

// Rooms come in configuration order, so index 0 is a and index 2 is s. Room a lists 97 parameters,
// the first being micTone[0].bass with raw 12 read as 0 dB.
TEST_F(VenueService, ListsEveryRoomWithItsStateAndTheSilentOneWithItsReason) {
    HttpClient tech = As("tech");
    const json::value rooms = json::parse(tech.Send("GET", "/api/rooms").body);
    ASSERT_EQ(rooms.as_array().size(), 3u);
    EXPECT_EQ(rooms.at(0).at("title"), "3号包厢");
    EXPECT_EQ(rooms.at(0).at("error"), "");
    EXPECT_EQ(rooms.at(2).at("state"), "offline");
    EXPECT_EQ(rooms.at(2).at("error"), "the device does not answer");
    const json::value room = json::parse(tech.Send("GET", "/api/rooms/a").body);
    const json::array& parameters = room.at("parameters").as_array();
    ASSERT_EQ(parameters.size(), 97u);
    EXPECT_EQ(json::serialize(parameters.at(0)),
              R"({"name":"micTone[0].bass","reading":0,"unit":"dB","raw":12,)"
              R"("confirmed":true,"stored":true})");
    // Other tests of the shared service change room a, so only the type of these counts is checked
    // here.
    EXPECT_TRUE(room.at("unconfirmed").is_int64());
    EXPECT_TRUE(room.at("unstored").is_int64());
    // Nothing is said of what a device holds while it is offline.
    EXPECT_EQ(rooms.at(2).at("unstored"), 0);
}

// Over plain HTTP the session cookie is HttpOnly and SameSite=Strict without Secure; VenueTls
// checks the Secure case.
TEST_F(VenueService, EachRoleLogsInAndOnlyASessionOpensTheApi) {
    HttpClient tech = Client();
    const HttpReply login = tech.Login("tech", "tech pass");
    EXPECT_EQ(login.body, R"({"user":"tech","role":"technician"})");
    const std::string cookie = login.headers.at("set-cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_EQ(cookie.find("Secure"), std::string::npos);
    // Builds "69,70,…,99", every byte from -30 dB to 0 dB, with no comma before the first.
    std::string micBytes;
    for (int byte = 69; byte <= 99; ++byte) {
        micBytes += (byte == 69 ? "" : ",") + std::to_string(byte);
    }
    EXPECT_EQ(
        As("amy").Send("GET", "/api/me").body,
        R"({"user":"amy","role":"staff","allowed":{)"
        R"("micVolume":{"min":69,"max":99,"from":"-30 dB","to":"0 dB","bytes":[)" +
            micBytes +
            R"(]},)"
            R"("keyShift":{"min":1,"max":7,"from":"b2","to":"#4","bytes":[7,6,5,1,2,3,4]}}})");

    // Without a session every path answers 401 with the same hint, the unknown /api/nothing
    // included, so a missing path cannot be told from an existing one.
    HttpClient stranger = Client();
    EXPECT_EQ(stranger.Login("tech", "wrong").status, 401);
    EXPECT_EQ(stranger.Login("nobody", "tech pass").status, 401);
    EXPECT_EQ(stranger.Send("POST", "/api/login", "not json").status, 400);
    for (const char* target :
         {"/api/me", "/api/rooms", "/api/rooms/a", "/api/audit", "/api/nothing"}) {
        const HttpReply reply = stranger.Send("GET", target);
        EXPECT_EQ(reply.status, 401) << target;
        EXPECT_EQ(reply.body, R"({"error":"log in first: POST /api/login"})");
    }
    // A well-formed but unknown session id of 64 characters is refused like no cookie at all.
    stranger.cookie = "melvaro_session=" + std::string(64, 'a');
    EXPECT_EQ(stranger.Send("GET", "/api/me").status, 401);

    // After logout the same cookie no longer opens the API.
    EXPECT_EQ(tech.Send("POST", "/api/logout").status, 200);
    EXPECT_EQ(tech.Send("GET", "/api/me").status, 401);
}

// The expected raws follow raw = reading + 99 for micVolume: -10 dB gives 89 and -12 gives 87.
// keyShift b2 is raw 7, and #50 sets outputMix[0].micShare to raw 50.
TEST_F(VenueService, APatchReachesTheDeviceByteExactAndAnswersWithTheNewEntries) {
    HttpClient tech = As("tech");
    const HttpReply reply =
        tech.Send("PATCH", "/api/rooms/a/parameters",
                  R"({"micVolume":"-10 dB","keyShift":"b2","outputMix[0].micShare":"#50"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Confirmed by the device, not yet stored in it.
    EXPECT_EQ(
        reply.body,
        R"({"room":"a","parameters":[)"
        R"({"name":"micVolume","reading":-10,"unit":"dB","raw":89,"confirmed":true,"stored":false},)"
        R"({"name":"keyShift","reading":"b2","unit":"","raw":7,"confirmed":true,"stored":false},)"
        R"({"name":"outputMix[0].micShare","reading":50,"unit":"%","raw":50,"confirmed":true,"stored":false}]})");
    const std::string log = simA_->Log();
    // Hex joins bytes with one space, so a match followed by two spaces cannot be just the start
    // of a longer logged frame.
    const std::size_t mic = log.find(LiveFrame("micVolume", 89) + "  ");
    const std::size_t key = log.find(LiveFrame("keyShift", 7) + "  ");
    const std::size_t share = log.find(LiveFrame("outputMix[0].micShare", 50) + "  ");
    ASSERT_NE(mic, std::string::npos) << log;
    // Pins LiveFrame itself to a fixed byte sequence, so a change in it cannot make both sides of
    // the search wrong together.
    EXPECT_EQ(LiveFrame("micVolume", 89), "7B 6D 69 63 76 5A 7D");
    // The frames reached the device in the order of the body's keys: micVolume, then keyShift,
    // then outputMix[0].micShare.
    EXPECT_LT(mic, key);
    EXPECT_LT(key, share);
    // Numbers are readings too.
    EXPECT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":-12})").status, 200);
    EXPECT_NE(simA_->Log().find(LiveFrame("micVolume", 87)), std::string::npos);
}

TEST_F(VenueService, RefusesWithTheRightStatusAndSaysWhy) {
    HttpClient tech = As("tech");
    HttpClient amy = As("amy");
    // Each case gives the expected status and only a piece of the error text, which must appear
    // somewhere in the body. amy has the staff role, limited by the configuration's [staff] table.
    struct Case {
        HttpClient* client;
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* error;
    } cases[] = {
        {&tech, "PATCH", "/api/rooms/a/parameters", R"({"micVolum":"-10 dB"})", 400,
         R"x({"error":"unknown parameter 'micVolum' (did you mean micVolume?)","suggestions":["micVolume"]})x"},
        {&tech, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"loud"})", 400, "micVolume "},
        {&tech, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"+3 dB"})", 400, "micVolume "},
        {&tech, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":true})", 400,
         "must be a text or a number"},
        {&tech, "PATCH", "/api/rooms/a/parameters", "{\"micVolume\":", 400, "the body is no JSON"},
        {&tech, "PATCH", "/api/rooms/a/parameters", "{}", 400, "send an object"},
        {&tech, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"#122"})", 400,
         "cannot be sent live"},
        {&tech, "PATCH", "/api/rooms/s/parameters", R"({"micVolume":"-10 dB"})", 409,
         "room s is offline: the device does not answer"},
        {&tech, "POST", "/api/rooms/s/store", "", 409, "room s is offline"},
        {&tech, "GET", "/api/rooms/x", "", 404, "no room 'x'"},
        {&tech, "GET", "/api/rooms/a/parameters", "", 405, "GET is not for"},
        {&amy, "PATCH", "/api/rooms/a/parameters", R"({"musicVolume":"-10 dB"})", 403,
         "staff may not change musicVolume"},
        {&amy, "PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-40 dB"})", 403,
         "micVolume: staff may set -30 dB to 0 dB"},
        {&amy, "PATCH", "/api/rooms/a/parameters", R"({"keyShift":"b3"})", 403,
         "keyShift: staff may set b2 to #4"},
        {&amy, "POST", "/api/rooms/a/read", "", 403, "only technicians"},
        {&amy, "POST", "/api/rooms/a/write", "", 403, "only technicians"},
        {&amy, "POST", "/api/rooms/a/store", "", 403, "only technicians"},
        {&amy, "GET", "/api/rooms/a/set", "", 403, "only technicians"},
        {&amy, "PUT", "/api/rooms/a/set", "x = 1", 403, "only technicians"},
        {&amy, "GET", "/api/audit", "", 403, "for technicians"},
        {&tech, "GET", "/api/audit?limit=0", "", 400, "limit must be"},
    };
    // Every reply, refusal or not, must be JSON by its content type.
    for (const Case& c : cases) {
        const HttpReply reply = c.client->Send(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.method << ' ' << c.target << ' ' << c.body;
        EXPECT_NE(reply.body.find(c.error), std::string::npos) << reply.body;
        EXPECT_EQ(reply.headers.at("content-type"), "application/json");
    }
    // Staff within the limits is fine: the key shift's b2 to #4 holds #1,
    // which lies outside the bytes between them.
    for (const char* key : {"b2", "#1", "#4"}) {
        // Sends micVolume at the staff floor of -30 dB with each key shift in turn, so b2, #1 and
        // #4 must each pass the range check.
        EXPECT_EQ(amy.Send("PATCH", "/api/rooms/a/parameters",
                           std::string(R"({"micVolume":"-30 dB","keyShift":")") + key + "\"}")
                      .status,
                  200)
            << key;
    }
}

// Reads the whole set from device a, writes it back and stores it. Then it edits one line of the
// set's TOML text and puts it back.
TEST_F(VenueService, TechniciansReadWriteStoreAndMoveSetsAsText) {
    HttpClient tech = As("tech");
    const HttpReply read = tech.Send("POST", "/api/rooms/a/read");
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(json::parse(read.body).at("parameters").as_array().size(), 97u);
    EXPECT_EQ(tech.Send("POST", "/api/rooms/a/write").body, R"({"room":"a","done":"write"})");
    EXPECT_EQ(tech.Send("POST", "/api/rooms/a/store").body, R"({"room":"a","done":"store"})");
    // The store shows as the {save} command in simulator a's log.
    EXPECT_NE(simA_->Log().find(Hex("{save}")), std::string::npos);

    const HttpReply set = tech.Send("GET", "/api/rooms/a/set");
    EXPECT_EQ(set.headers.at("content-type"), "application/toml; charset=utf-8");
    ASSERT_TRUE(set.body.starts_with("# Melvaro parameter set")) << set.body;
    std::string text = set.body;
    // Searching with the leading newline matches only a line that starts with micVolume, not a
    // name that just ends in it.
    const std::size_t line = text.find("\nmicVolume = ");
    ASSERT_NE(line, std::string::npos);
    // The length runs from after that newline up to, but not including, the next one. So the whole
    // line becomes "micVolume = -20".
    text.replace(line + 1, text.find('\n', line + 1) - line - 1, "micVolume = -20");
    const HttpReply put = tech.Send("PUT", "/api/rooms/a/set", text);
    EXPECT_EQ(put.status, 200) << put.body;
    const std::string written = tech.Send("GET", "/api/rooms/a").body;
    // -20 dB is raw 79. After the write and store before it, only this parameter differs from the
    // device's stored values, so unstored is 1.
    EXPECT_NE(written.find(R"({"name":"micVolume","reading":-20,"unit":"dB","raw":79,)"
                           R"("confirmed":true,"stored":false})"),
              std::string::npos)
        << written;
    EXPECT_EQ(json::parse(written).at("unstored"), 1);
    // A store leaves every parameter confirmed and stored, so both counts are 0.
    ASSERT_EQ(tech.Send("POST", "/api/rooms/a/store").status, 200);
    const json::value stored = json::parse(tech.Send("GET", "/api/rooms/a").body);
    EXPECT_EQ(stored.at("unstored"), 0);
    EXPECT_EQ(stored.at("unconfirmed"), 0);
    // The device got the whole set.
    EXPECT_TRUE(
        tech.Send("POST", "/api/rooms/a/read").body.find(R"("reading":-20,"unit":"dB","raw":79)") !=
        std::string::npos);

    const HttpReply bad =
        tech.Send("PUT", "/api/rooms/a/set", "micVolume = -20\nmicVolume = -21\n");
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body.starts_with(R"({"error":"line 2: )")) << bad.body;
}

TEST_F(VenueService, TheAuditTrailNamesWhoChangedWhatNewestFirst) {
    HttpClient amy = As("amy");
    ASSERT_EQ(amy.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-25 dB"})").status,
              200);
    ASSERT_EQ(amy.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-24 dB"})").status,
              200);
    // Asks for room a with limit 2, so exactly amy's two changes come back, the later one (-25 dB
    // to -24 dB) first.
    const json::value audit = json::parse(As("tech").Send("GET", "/api/audit?room=a&limit=2").body);
    ASSERT_EQ(audit.as_array().size(), 2u);
    EXPECT_EQ(audit.at(0).at("user"), "amy");
    EXPECT_EQ(audit.at(0).at("address"), "127.0.0.1");
    EXPECT_EQ(audit.at(0).at("room"), "a");
    EXPECT_EQ(audit.at(0).at("parameter"), "micVolume");
    EXPECT_EQ(audit.at(0).at("old"), "-25 dB");
    EXPECT_EQ(audit.at(0).at("new"), "-24 dB");
    EXPECT_EQ(audit.at(1).at("new"), "-25 dB");
    // The same entry is also written to audit.log, the file the configuration names.
    std::ifstream file(dir_ / "audit.log");
    const std::string kept((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(
        kept.find(
            R"("user":"amy","address":"127.0.0.1","room":"a","parameter":"micVolume","old":"-25 dB","new":"-24 dB"})"),
        std::string::npos);
}

TEST_F(VenueService, TwoLiveClientsSeeEachOthersChanges) {
    HttpClient tech = As("tech");
    HttpClient amy = As("amy");
    LiveSocket one(Endpoint{port_, ""}, tech.cookie, Origin());
    LiveSocket two(Endpoint{port_, ""}, amy.cookie, Origin());
    int status = 0;
    ASSERT_TRUE(one.Open(status));
    ASSERT_TRUE(two.Open(status));
    // Each socket first gets one room message per room, in configuration order a, b, s, before any
    // change.
    for (LiveSocket* socket : {&one, &two}) {
        EXPECT_NE(socket->Next().find(R"({"type":"room","name":"a","title":"3号包厢")"),
                  std::string::npos);
        EXPECT_NE(socket->Next().find(R"("name":"b")"), std::string::npos);
        EXPECT_NE(socket->Next().find(R"("name":"s")"), std::string::npos);
    }
    // A set from one socket reaches the other as a change naming the sender, and the sender hears
    // it too. The expected text stops before unstored's value, which depends on earlier tests.
    one.Send(R"({"type":"set","room":"a","values":{"keyShift":"#3"}})");
    // A change carries its parameter's flags and the room's counts.
    EXPECT_TRUE(
        two.Await({"\"change\""})
            .starts_with(
                R"({"type":"change","room":"a","name":"keyShift","reading":"#3","unit":"","raw":3,"user":"tech",)"
                R"("confirmed":true,"stored":false,"unconfirmed":0,"unstored":)"));
    EXPECT_NE(one.Await({"\"change\""}).find("\"user\":\"tech\""), std::string::npos);
    two.Send(R"({"type":"set","room":"a","values":{"micVolume":"-22 dB"}})");
    // -22 dB is raw 77, and -21 dB below is raw 78, by the same reading + 99 rule.
    EXPECT_NE(one.Await({"\"change\"", "micVolume"})
                  .find(R"("reading":-22,"unit":"dB","raw":77,"user":"amy")"),
              std::string::npos);
    // The API's changes reach the sockets too.
    ASSERT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-21 dB"})").status,
              200);
    // A PATCH over HTTP also reaches the socket of a user who did not send it.
    EXPECT_NE(two.Await({"\"change\"", "\"raw\":78"}), "");
    // Refusals go to the sender only, with the rules of PATCH.
    two.Send(R"({"type":"set","room":"a","values":{"musicVolume":"0 dB"}})");
    EXPECT_EQ(two.Await({"\"error\""}),
              R"({"type":"error","error":"staff may not change musicVolume"})");
    two.Send("not json");
    EXPECT_NE(two.Await({"\"error\""}), "");
    // A set for the offline room s comes back as an error to the sender, naming it offline.
    one.Send(R"({"type":"set","room":"s","values":{"micVolume":"0 dB"}})");
    EXPECT_NE(one.Await({"\"error\"", "offline"}), "");
    // A store is heard as the parameters it made safe.
    ASSERT_EQ(tech.Send("POST", "/api/rooms/a/store").status, 200);
    // After a store, the holdings message has both counts at 0 and lists parameters as stored,
    // keyShift among them.
    const std::string holdings = two.Await({"\"holdings\""});
    EXPECT_TRUE(
        holdings.starts_with(R"({"type":"holdings","room":"a","unconfirmed":0,"unstored":0,)"
                             R"("parameters":[)"))
        << holdings;
    EXPECT_NE(holdings.find(R"({"name":"keyShift","confirmed":true,"stored":true})"),
              std::string::npos)
        << holdings;
}

TEST_F(VenueService, TheLiveSocketWantsASessionAndThisServersOrigin) {
    HttpClient tech = As("tech");
    int status = 0;
    // The refusals come at opening time, and Open reports them through `status`.
    LiveSocket noSession(Endpoint{port_, ""}, "", Origin());
    EXPECT_FALSE(noSession.Open(status));
    EXPECT_EQ(status, 401);
    LiveSocket elsewhere(Endpoint{port_, ""}, tech.cookie, "http://evil.example");
    EXPECT_FALSE(elsewhere.Open(status));
    EXPECT_EQ(status, 403);
    LiveSocket noOrigin(Endpoint{port_, ""}, tech.cookie, "");
    EXPECT_FALSE(noOrigin.Open(status));
    EXPECT_EQ(status, 403);
}

// Forty moves from -40 dB to -1 dB are sent without waiting, to room b, whose simulator runs with
// --pace. The last frame must carry -1 dB (raw 98), and fewer than 40 such frames may reach the
// device.
TEST_F(VenueService, AFastDragOnAPacedLineEndsWithTheNewestValue) {
    HttpClient tech = As("tech");
    LiveSocket socket(Endpoint{port_, ""}, tech.cookie, Origin());
    int status = 0;
    ASSERT_TRUE(socket.Open(status));
    for (int db = -40; db <= -1; ++db) {
        socket.Send(R"({"type":"set","room":"b","values":{"micVolume":)" + std::to_string(db) +
                    "}}");
    }
    EXPECT_NE(socket.Await({"\"change\"", "\"room\":\"b\"", "\"reading\":-1,"}), "");
    const std::string log = simB_->Log();
    const std::string last = LiveFrame("micVolume", 98);
    // rfind gives the last frame that starts with the hex of "{micv". The text there must be the
    // whole -1 dB frame.
    const std::size_t at = log.rfind(Hex("{micv"));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.substr(at, last.size()), last) << log;
    // Coalesced: fewer frames than moves.
    EXPECT_LT(Count(log, Hex("{micv")), 40u);
    // The service's own copy of room b also ends at raw 98. OffsetOfName gives micVolume's index
    // in the parameters array.
    EXPECT_EQ(json::parse(tech.Send("GET", "/api/rooms/b").body)
                  .at("parameters")
                  .at(*OffsetOfName("micVolume"))
                  .at("raw"),
              98);
}

TEST_F(VenueService, ARoomWhoseSimulatorIsRestartedComesBackByItself) {
    HttpClient tech = As("tech");
    LiveSocket socket(Endpoint{port_, ""}, tech.cookie, Origin());
    int status = 0;
    ASSERT_TRUE(socket.Open(status));
    // Resetting the optional ends simulator a, and emplace below starts a new one at the same link
    // path. Meanwhile a PATCH to the offline room gets 409.
    simA_.reset();
    EXPECT_NE(socket.Await({R"({"type":"state","room":"a","state":"offline")"}), "");
    EXPECT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-10 dB"})").status,
              409);
    simA_.emplace(dir_, std::vector<std::string>{"--link", (dir_ / "a.tty").string()});
    // Within the back-off step: 1 s, then 2 s, then 4 s.
    EXPECT_NE(socket.Await({R"({"type":"room","name":"a")", R"("state":"online")"}, 9000), "");
    EXPECT_EQ(tech.Send("PATCH", "/api/rooms/a/parameters", R"({"micVolume":"-10 dB"})").status,
              200);
}

// A service with no rooms, for what concerns only the server.
class VenueServer : public ::testing::Test {
protected:
    static void Start(const std::string& name, const std::string& extra, bool tls) {
        dir_ = FreshDir(name);
        AddUser(dir_ / "users", "tech", "technician", "tech pass");
        port_ = FreePort();
        std::string config = "listen = \"127.0.0.1:" + std::to_string(port_) +
                             "\"\nusers = \"users\"\nmax_connections_per_address = 8\n" + extra;
        if (tls) {
            const auto made =
                test::Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                           "ec_paramgen_curve:P-256", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                           (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string()});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            config += "tls_certificate = \"cert.pem\"\ntls_key = \"key.pem\"\n";
            ca_ = (dir_ / "cert.pem").string();
        }
        std::ofstream(dir_ / "melvarod.toml") << config;
        service_.emplace(dir_ / "melvarod.toml", dir_ / "melvarod.log");
        ASSERT_TRUE(service_->WaitListening(port_)) << service_->Log();
    }
    // VenueLimits, VenueTls and VenueReload share these statics. Each suite's Start replaces them,
    // and this stops that suite's service and removes its folder, so the suites must not run at
    // the same time.
    static void TearDownTestSuite() {
        EXPECT_EQ(service_->Stop(), 0) << service_->Log();
        service_.reset();
        fs::remove_all(dir_);
    }

    static inline fs::path dir_;
    static inline int port_ = 0;
    static inline std::string ca_;
    static inline std::optional<ServiceProcess> service_;
};

class VenueLimits : public VenueServer {
protected:
    static void SetUpTestSuite() { Start("melvarod-limits", "", false); }
};

TEST_F(VenueLimits, OversizedAndMalformedRequestsAreRefusedAndTheServerCarriesOn) {
    // A header of 9 × 1024 = 9216 bytes is refused with 431. A declared body of 70000 bytes is
    // refused with 413.
    const std::string big(9 * 1024, 'x');
    EXPECT_TRUE(RawExchange(port_, "GET /api/me HTTP/1.1\r\nHost: a\r\nX-Big: " + big + "\r\n\r\n")
                    .starts_with("HTTP/1.1 431"));
    EXPECT_TRUE(
        RawExchange(port_, "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Length: 70000\r\n\r\n" +
                               std::string(70000, '{'))
            .starts_with("HTTP/1.1 413"));
    // Junk may get a 400 or a bare close, and either passes. The request after the loop shows the
    // server still answers.
    for (const char* junk :
         {"BLAH\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "GET /api/me HTTP/1.1\r\nHost a\r\n\r\n",
          "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"}) {
        const std::string answer = RawExchange(port_, junk);
        EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 400")) << junk << answer;
    }
    EXPECT_EQ(HttpClient(Endpoint{port_, ""}).Send("GET", "/api/openapi.json").status, 200);
}

// Responses one after the other on one connection: each status line, and
// what came between one header's end and the next status line (a HEAD's
// answer must have nothing there, or the client reads it as the next one).
std::vector<std::pair<std::string, std::string>> Responses(const std::string& wire) {
    // Given "HTTP/1.1 200 OK\r\nA: b\r\n\r\nHTTP/1.1 404 …", the first pair is ("HTTP/1.1 200 OK",
    // ""). A last piece without a blank line is kept with "(no header end)" as its rest.
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < wire.size()) {
        const std::size_t end = wire.find("\r\n\r\n", at);
        if (end == std::string::npos) {
            out.emplace_back(wire.substr(at), "(no header end)");
            break;
        }
        const std::size_t next = wire.find("HTTP/1.1 ", end);
        out.emplace_back(
            wire.substr(at, wire.find("\r\n", at) - at),
            wire.substr(end + 4, next == std::string::npos ? std::string::npos : next - end - 4));
        // When no further status line follows, `at` becomes npos, which is past the end and stops
        // the loop.
        at = next;
    }
    return out;
}

TEST_F(VenueLimits, HeadIsAnsweredWithoutABodyWhateverTheStatus) {
    const std::string host = "Host: 127.0.0.1\r\n";
    // The six requests go out back to back on one connection. The last asks Connection: close, so
    // the exchange has an end.
    const auto responses = Responses(
        RawExchange(port_, "HEAD /api/openapi.json HTTP/1.1\r\n" + host + "\r\n" +
                               "HEAD /api/login HTTP/1.1\r\n" + host + "\r\n" +  // POST only: 405
                               "HEAD /api/me HTTP/1.1\r\n" + host + "\r\n" +     // no session: 401
                               "HEAD /index.html HTTP/1.1\r\n" + host + "\r\n" + // no page: 404
                               "HEAD / HTTP/1.1\r\nHost: evil.example\r\n\r\n" + // 421
                               "GET /api/me HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    ASSERT_EQ(responses.size(), 6u);
    const char* statuses[] = {"200", "405", "401", "404", "421", "401"};
    // Only the first five are HEADs with empty rests. The sixth is a GET, whose 401 must bring its
    // body.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(responses[i].first.substr(9, 3), statuses[i]) << responses[i].first;
        EXPECT_EQ(responses[i].second, "") << responses[i].first;
    }
    EXPECT_EQ(responses[5].first.substr(9, 3), "401");
    EXPECT_NE(responses[5].second, "");
}

// A page of another site whose name was pointed at this machine (DNS
// rebinding) reaches the service with that name in Host.
TEST_F(VenueLimits, OnlyLoopbackNamesAndAddressesPassWithoutServerNames) {
    const std::string port = ":" + std::to_string(port_);
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1" + port, 200},     {"localhost" + port, 200},       {"LocalHost.", 200},
        {"app.localhost" + port, 200}, {"[::1]" + port, 200},           {"192.0.2.7", 200},
        {"evil.example" + port, 421},  {"127.0.0.1.evil.example", 421}, {"localhost.evil", 421},
    };
    for (const Case& c : cases) {
        const HttpReply reply = HttpClient(Endpoint{port_, ""})
                                    .Send("GET", "/api/openapi.json", "", {{"Host", c.host}});
        EXPECT_EQ(reply.status, c.status) << c.host << " " << reply.body;
        // Plain HTTP says nothing of TLS.
        EXPECT_FALSE(reply.headers.contains("strict-transport-security"));
    }
}

TEST_F(VenueLimits, TheOpenApiDocumentIsPublicAndNamesEveryPath) {
    const HttpReply reply = HttpClient(Endpoint{port_, ""}).Send("GET", "/api/openapi.json");
    ASSERT_EQ(reply.status, 200);
    const json::value document = json::parse(reply.body);
    EXPECT_EQ(document.at("openapi"), "3.0.3");
    const json::object& paths = document.at("paths").as_object();
    // The document must declare OpenAPI 3.0.3 and list every one of these paths.
    for (const char* path :
         {"/api/login", "/api/logout", "/api/me", "/api/fields", "/api/rooms", "/api/rooms/{name}",
          "/api/rooms/{name}/parameters", "/api/rooms/{name}/read", "/api/rooms/{name}/write",
          "/api/rooms/{name}/store", "/api/rooms/{name}/set", "/api/audit", "/api/live",
          "/api/openapi.json"}) {
        EXPECT_TRUE(paths.contains(path)) << path;
    }
}

TEST_F(VenueLimits, ConnectionsPerAddressAreLimited) {
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        held.push_back(fd);
    }
    // A short wait so the eight are already counted when the ninth arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    HttpClient client(Endpoint{port_, ""});
    EXPECT_EQ(client.Send("GET", "/api/openapi.json").status, 0);
    for (int fd : held) {
        ::close(fd);
    }
    EXPECT_TRUE(Eventually([&] { return client.Send("GET", "/api/openapi.json").status == 200; }));
}

// Five wrong passwords for tech lock that name: even the right password then gets 429 with
// Retry-After 30.
TEST_F(VenueLimits, FailedLoginsAreThrottledForTheUserAndTheAddress) {
    HttpClient client(Endpoint{port_, ""});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(client.Login("tech", "guess " + std::to_string(i)).status, 401);
    }
    const HttpReply locked = client.Login("tech", "tech pass");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.headers.at("retry-after"), "30");
    // Only the name is locked: others behind the same address are not.
    EXPECT_EQ(client.Login("someone", "else").status, 401);
}

class VenueTls : public VenueServer {
protected:
    static void SetUpTestSuite() {
        Start("melvarod-tls", "server_names = [\"venue.example\"]\n", true);
    }
};

// With TLS, the cookie gains Secure and replies carry Strict-Transport-Security for 31536000 s,
// one year. A plain-HTTP client gets status 0. The live socket takes only the https origin and
// refuses the http one with 403.
TEST_F(VenueTls, SpeaksOnlyTlsAndMarksTheCookieSecure) {
    HttpClient client(Endpoint{port_, ca_});
    const HttpReply login = client.Login("tech", "tech pass");
    ASSERT_EQ(login.status, 200) << login.body;
    EXPECT_NE(login.headers.at("set-cookie").find("; Secure"), std::string::npos);
    EXPECT_EQ(login.headers.at("strict-transport-security"), "max-age=31536000");
    EXPECT_EQ(client.Send("GET", "/api/me").body, R"({"user":"tech","role":"technician"})");
    EXPECT_EQ(HttpClient(Endpoint{port_, ""}).Send("GET", "/api/openapi.json").status, 0);
    LiveSocket socket(Endpoint{port_, ca_}, client.cookie,
                      "https://127.0.0.1:" + std::to_string(port_));
    int status = 0;
    EXPECT_TRUE(socket.Open(status)) << status;
    LiveSocket plainOrigin(Endpoint{port_, ca_}, client.cookie,
                           "http://127.0.0.1:" + std::to_string(port_));
    EXPECT_FALSE(plainOrigin.Open(status));
    EXPECT_EQ(status, 403);
}

TEST_F(VenueTls, ANameOutsideServerNamesGets421) {
    const std::string port = ":" + std::to_string(port_);
    // server_names makes other names 421 while the loopback address still passes, and name case is
    // ignored. Every reply, the 421 included, carries the HSTS header.
    for (const auto& [host, status] : std::vector<std::pair<std::string, int>>{
             {"venue.example" + port, 200},
             {"Venue.Example", 200},
             {"127.0.0.1" + port, 200},
             {"other.example" + port, 421},
         }) {
        HttpReply reply =
            HttpClient(Endpoint{port_, ca_}).Send("GET", "/api/openapi.json", "", {{"Host", host}});
        EXPECT_EQ(reply.status, status) << host;
        EXPECT_EQ(reply.headers["strict-transport-security"], "max-age=31536000") << host;
    }
}

// SIGHUP reads the file again: a mistake keeps what runs and says why; what
// cannot change while running is named; the rest takes effect.
class VenueReload : public VenueServer {
protected:
    static void SetUpTestSuite() { Start("melvarod-reload", "", false); }
};

TEST_F(VenueReload, SighupReadsTheConfigurationAgainAndABadFileChangesNothing) {
    const fs::path file = dir_ / "melvarod.toml";
    const std::string listen = "listen = \"127.0.0.1:" + std::to_string(port_) + "\"\n";
    // Each call opens a new client and sends the given Host.
    const auto status = [&](const std::string& host) {
        return HttpClient(Endpoint{port_, ""})
            .Send("GET", "/api/openapi.json", "", {{"Host", host}})
            .status;
    };
    ASSERT_EQ(status("venue.example"), 421);

    std::ofstream(file) << listen << "users = \"users\"\nserver_names = [\"venue.example\"]\n"
                        << "[[room]]\nname = \"a\"\nprot = \"x\"\n";
    service_->Signal(SIGHUP);
    EXPECT_TRUE(service_->AwaitLog("melvarod: reload: " + file.string() +
                                   ":6: unknown room setting 'prot'"))
        << service_->Log();
    EXPECT_TRUE(service_->AwaitLog("the running configuration stays")) << service_->Log();
    ASSERT_TRUE(service_->Running()) << service_->Log();
    EXPECT_EQ(status("venue.example"), 421);

    // listen changes here, which is only noted for a restart. server_names and the room list do
    // take effect, so venue.example then passes and room "new" is listed.
    std::ofstream(file) << "listen = [\"127.0.0.1:" << port_ << "\", \"127.0.0.1:1\"]\n"
                        << "users = \"users\"\nserver_names = [\"venue.example\"]\n"
                        << "[[room]]\nname = \"new\"\nport = \"" << (dir_ / "none.tty").string()
                        << "\"\n";
    service_->Signal(SIGHUP);
    EXPECT_TRUE(service_->AwaitLog("melvarod: reload: listen changed; it takes effect when the "
                                   "service is restarted"))
        << service_->Log();
    EXPECT_TRUE(service_->AwaitLog("read again: 1 rooms")) << service_->Log();
    EXPECT_EQ(status("venue.example"), 200);
    HttpClient tech(Endpoint{port_, ""});
    ASSERT_EQ(tech.Login("tech", "tech pass").status, 200);
    EXPECT_NE(tech.Send("GET", "/api/rooms").body.find("\"name\":\"new\""), std::string::npos);
}

} // namespace
} // namespace melvaro::test
