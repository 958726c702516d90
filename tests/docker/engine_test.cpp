/*
 * Checks the Docker deployment client, from address parsing to the shell text it sends. Most
 * client tests point a Target or an EngineClient at a DockerDouble, make a call, then compare the
 * result and often the requests or execs the double recorded. The chain tests run the generated
 * command through a real /bin/sh with a stub curl, so quoting is judged by what the script
 * receives. Tests that set process-wide environment variables unset them at their end, because the
 * code under test reads them.
 */
#include "plindor/docker/deploy.hpp"
#include "plindor/docker/engine.hpp"

#include "tests/support/docker_double.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tls_ca.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plindor::docker {
namespace {

using testsupport::DockerDouble;
using testsupport::ExecRecord;
using testsupport::FakeContainer;
using testsupport::Frame;

model::ServerDeploy Target(const std::string& addr, const std::string& name) {
  model::ServerDeploy t;
  t.DockerAddr = addr;
  t.ContainerName = name;
  t.ServerType = "morva";
  return t;
}

// Binary mode keeps the NUL bytes that RunThroughShell splits on. A file that cannot be opened
// gives an empty string, so a script that never ran shows up as an empty argument list.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(DockerAddr, ParsesSchemesHostsAndBasePaths) {
  auto e = ParseDockerAddr("tcp://10.0.0.5:2376/base/");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->host, "10.0.0.5");
  EXPECT_EQ(e->port, "2376");
  EXPECT_EQ(e->base_path, "/base");
  auto u = ParseDockerAddr("unix:///var/run/docker.sock");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->unix_socket);
  EXPECT_EQ(u->socket, "/var/run/docker.sock");
  // In turn: empty, no scheme, no port, no host, a scheme that is not supported, and a port that
  // is not a number.
  for (const char* bad : {"", "10.0.0.5:2376", "tcp://host", "tcp://:1", "ftp://h:1", "tcp://h:x1"})
    EXPECT_FALSE(ParseDockerAddr(bad)) << bad;
}

TEST(DockerClient, NegotiatesTheVersionOnFirstUse) {
  // Engines refuse versioned paths outside [min, their own]: the client must speak the engine's
  // own version when it is older than the client, and its newest when the engine is newer.
  struct Case {
    // server is the version the double reports and min the oldest it accepts. With no version
    // reported, the path carries no prefix.
    std::string server, min;
    std::string want;
  } cases[] = {{"1.41", "", "/v1.41/containers/json"},
               {"1.52", "1.44", "/v1.51/containers/json"},
               {"1.51", "1.44", "/v1.51/containers/json"},
               {"1.45", "1.44", "/v1.45/containers/json"},
               {"", "", "/containers/json"}};
  for (const auto& c : cases) {
    DockerDouble d;
    d.SetApiVersion(c.server);
    d.SetMinApiVersion(c.min);
    d.SetContainers({{"/g1", "running"}});
    auto client = EngineClient::Plain(d.addr());
    ASSERT_TRUE(client);
    auto first = client->ContainerList();
    ASSERT_TRUE(first) << c.server << ": " << first.error().message;
    EXPECT_EQ(first->size(), 1u);
    // The second listing must reuse the negotiated version: one ping and two listings make three
    // requests, where a ping before each call would make four.
    ASSERT_TRUE(client->ContainerList());
    auto reqs = d.Requests();
    ASSERT_EQ(reqs.size(), 3u) << "one ping, then the calls";
    EXPECT_EQ(reqs[0].path, "/_ping");
    EXPECT_EQ(reqs[1].path, c.want) << c.server;
    EXPECT_EQ(reqs[1].query, "all=1");
  }
}

TEST(DockerClient, EngineRequiringANewerApiRefusesAnOldClientAsTheEngineDoes) {
  DockerDouble d;
  // The ranges do not meet: the client's newest version is 1.51 and the engine accepts nothing
  // below 1.52, so the refusal has to reach the caller.
  d.SetApiVersion("1.52");
  d.SetMinApiVersion("1.52");
  auto sc = newStrictClient({}, Target(d.addr(), "g1"));
  ASSERT_TRUE(sc.error);
  EXPECT_NE(sc.error->message.find("client version 1.51 is too old. Minimum supported API version is 1.52"),
            std::string::npos)
      << sc.error->message;
}

TEST(DockerClient, StrictClientFindsTheFirstContainerOfThatName) {
  DockerDouble d;
  // Names carry a leading slash here, while lookups are made without it. The first match decides:
  // the first /x is exited, so x fails although a later /x is running. /alias is an additional
  // name of /y and must not match.
  d.SetContainers({{"/other", "running"},
                   {"/x", "exited"},
                   {"/x", "running"},
                   {"/y", "running", {"/alias"}},
                   {"/z", "created"}});
  struct Case {
    std::string name;
    std::string error;  // empty: success
  } cases[] = {{"x", "容器没有运行，当前状态:exited"},
               {"y", ""},
               {"alias", "docker中没有找到容器:alias"},
               {"z", "容器没有运行，当前状态:created"},
               {"X", "docker中没有找到容器:X"}};
  for (const auto& c : cases) {
    auto sc = newStrictClient({}, Target(d.addr(), c.name));
    // A missing or stopped container still comes with a client, so a set client is no sign of
    // success; error has to be examined.
    EXPECT_TRUE(sc.client) << c.name;
    EXPECT_EQ(sc.error ? sc.error->message : "", c.error) << c.name;
  }
  d.SetListStatus(500);
  auto failed = newStrictClient({}, Target(d.addr(), "y"));
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.client) << "the client is handed back with a failed listing";
  EXPECT_NE(failed.error->message.find("Error response from daemon: listing failed"), std::string::npos);
}

TEST(DockerClient, RefusedHostAndBadAddressAreErrors) {
  int port;
  {
    DockerDouble d;
    port = std::stoi(d.addr().substr(d.addr().rfind(':') + 1));
  }
  auto sc = newStrictClient({}, Target("tcp://127.0.0.1:" + std::to_string(port), "x"));
  ASSERT_TRUE(sc.error);
  EXPECT_NE(sc.error->message.find("Cannot connect to the Docker daemon"), std::string::npos);
  auto bad = newStrictClient({}, Target("127.0.0.1", "x"));
  ASSERT_TRUE(bad.error);
  EXPECT_FALSE(bad.client);
}

// Accepts connections into its backlog and never reads them: a host that takes the connection
// and then says nothing, not even its half of a TLS handshake.
struct Mute {
  Mute() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname reads
    // back below, so parallel runs do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 16), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Mute() { ::close(fd); }
  std::string addr() const { return "tcp://127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  int port = 0;
};

TEST(DockerClient, ASilentHostEndsEachShortCallAtItsDeadlineNamingTheHost) {
  using namespace std::chrono_literals;
  auto dir = std::filesystem::temp_directory_path() / ("docker-mute-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto ca = testsupport::MakeTestCa(dir.string());
  DockerDouble silent;
  silent.SetSilent(true);
  Mute mute;
  const Deadlines quick{.connect = 500ms, .call = 300ms};
  struct Case {
    const char* name;
    std::string addr;
    bool tls;
    std::string error;  // a part of the error
  } cases[] = {
      {"reads the request, never answers", silent.addr(), false,
       "the engine at " + silent.addr().substr(6) + " gave no answer within 0.3s"},
      {"takes the connection, never reads", mute.addr(), false,
       "the engine at 127.0.0.1:" + std::to_string(mute.port) + " gave no answer within 0.3s"},
      {"no TLS handshake", mute.addr(), true, "Cannot connect to the Docker daemon at https://127.0.0.1:" +
                                                  std::to_string(mute.port) + "/"},
  };
  for (const auto& c : cases) {
    auto client = c.tls ? EngineClient::Tls(c.addr, {ca.ca_file, "", ""}, quick) : EngineClient::Plain(c.addr, quick);
    ASSERT_TRUE(client) << c.name;
    auto began = std::chrono::steady_clock::now();
    auto list = client->ContainerList();
    ASSERT_FALSE(list) << c.name;
    EXPECT_NE(list.error().message.find(c.error), std::string::npos) << c.name << ": " << list.error().message;
    // Far below the ten minutes that only attached output may take.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 60s) << c.name;
  }
  std::filesystem::remove_all(dir);
}

TEST(DockerClient, ExecReadsTheWholeMultiplexedStreamAcrossPieces) {
  std::string log = "line one\n" + std::string(70'000, 'a') + "\n要开始的进程内容：world,gate\n";
  // The first frame ends after the five characters of "line ", so the other stream's text lands
  // inside a line: the joined output begins with "line warn", then "one" on the next line.
  std::string raw = Frame(1, log.substr(0, 5)) + Frame(2, "warn\n") + Frame(1, log.substr(5));
  // A frame header is 8 bytes long: pieces of 1 and 3 split it, 8 delivers it alone, 9 adds one
  // payload byte, and 4096 cuts inside the long payload.
  for (size_t piece : {0u, 1u, 3u, 8u, 9u, 4096u}) {
    DockerDouble d;
    d.SetContainers({{"/g1"}});
    d.SetOutput([&](const ExecRecord&) { return testsupport::SplitPieces(raw, piece); });
    auto out = ReadDeployLog({{}, Target(d.addr(), "g1"), "/logs/it's here.log"});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, raw) << "piece " << piece;
    EXPECT_EQ(Demultiplex(*out), log.substr(0, 5) + "warn\n" + log.substr(5));
    auto execs = d.Execs();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0].container, "g1");
    // A single quote in the path closes the quoted string, adds an escaped quote and opens the
    // string again. The -- stops cat from reading a path that begins with a dash as an option.
    EXPECT_EQ(execs[0].cmd, (std::vector<std::string>{"sh", "-c", "cat -- '/logs/it'\\''s here.log'"}));
    // With tty off the engine frames its output by stream, which is the form Demultiplex takes
    // apart.
    EXPECT_TRUE(execs[0].attach_stdin && execs[0].attach_stdout && !execs[0].attach_stderr && !execs[0].tty);
  }
}

TEST(DockerClient, ProcessListAttachesOutputAndErrorAndReportsCreationFailures) {
  DockerDouble d;
  d.SetContainers({{"/g1"}});
  d.SetOutput([](const ExecRecord&) { return std::vector<std::string>{Frame(1, "root 1 ./world\n")}; });
  auto out = GetMorvaProcess({{}, Target(d.addr(), "g1")});
  ASSERT_TRUE(out);
  EXPECT_EQ(Demultiplex(*out), "root 1 ./world\n");
  auto e = d.Execs().at(0);
  // Element 2 is the text after sh and -c. The first grep has the searched name among its own
  // arguments and would list itself, so grep -v grep removes it.
  EXPECT_EQ(e.cmd.at(2), "ps -aux | grep -- 'g1' | grep -v grep | grep -v deployment");
  EXPECT_TRUE(!e.attach_stdin && e.attach_stdout && e.attach_stderr);
  for (int status : {404, 409}) {
    d.SetExecCreateStatus(status);
    auto failed = GetMorvaProcess({{}, Target(d.addr(), "g1")});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("Error response from daemon: ")) << failed.error().message;
    // A file read does not examine the creation: the start with no id fails instead.
    auto read = ReadDeployLog({{}, Target(d.addr(), "g1"), "/a.log"});
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("No such exec instance"), std::string::npos);
  }
  // The double still refuses to create execs at this point, yet the message is about the path: the
  // empty path is what gets reported.
  EXPECT_EQ(ReadDeployLog({{}, Target(d.addr(), "g1"), ""}).error().message, "没有找到日志路径");
}

TEST(DockerClient, UnixSocket) {
  // Declared ahead of the double so that the folder holding the socket outlives it.
  testsupport::TempDir dir;
  DockerDouble d(std::nullopt, dir.path() + "/docker.sock");
  d.SetContainers({{"/g1", "running"}});
  auto list = GetContainerList({}, d.addr(), "", "", "");
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].names.at(0), "/g1");
  EXPECT_EQ((*list)[0].state, "running");
}

TEST(DockerClient, TlsVerifiesTheHostAgainstTheCaAloneAndPresentsTheClientCertificate) {
  testsupport::TempDir dir;
  auto ca = testsupport::MakeTestCa(dir.path());
  // The third file makes this double demand a client certificate. The double named wrong gets an
  // empty string there, so its refusal comes from the host name and not from the client
  // certificate left out of that call.
  DockerDouble good(testsupport::TlsFiles{ca.cert_file, ca.key_file, ca.ca_file});
  good.SetContainers({{"/g1"}});
  auto ok = GetContainerList({}, good.addr(), ca.ca_file, ca.client_cert_file, ca.client_key_file);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->size(), 1u);
  // The engine requires a client certificate.
  EXPECT_FALSE(GetContainerList({}, good.addr(), ca.ca_file, "", ""));
  // A certificate for another host name, though signed by the CA.
  DockerDouble wrong(testsupport::TlsFiles{ca.other_cert_file, ca.other_key_file, ""});
  auto refused = GetContainerList({}, wrong.addr(), ca.ca_file, "", "");
  ASSERT_FALSE(refused);
  // A CA that did not sign the server's certificate.
  testsupport::TempDir other_dir;
  auto other = testsupport::MakeTestCa(other_dir.path());
  EXPECT_FALSE(GetContainerList({}, good.addr(), other.ca_file, ca.client_cert_file, ca.client_key_file));
  // Unreadable files fail the creation.
  auto missing = GetContainerList({}, good.addr(), dir.path() + "/none.pem", "", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("failed to create tls config")) << missing.error().message;
  auto half = GetContainerList({}, good.addr(), ca.ca_file, ca.client_cert_file, "");
  ASSERT_FALSE(half);
  EXPECT_TRUE(half.error().message.starts_with("failed to create tls config"));
}

TEST(DeployArgs, ScriptUrlByEnvironment) {
  // A local value of 1 wins over the mode, while an empty value or 0 leaves the choice to the
  // mode. The mode must match exactly: Release with a capital gives no URL. publish 1 selects the
  // deployment script and 2 the stop script, so login with release and 2 ends in
  // login_stop_release.sh.
  struct Case {
    const char* local;
    const char* mode;
    std::int32_t publish;
    std::string want;
  } cases[] = {{"1", "release", 1, "http://s/login_deployment_local.sh"},
               {"", "release", 1, "http://s/login_deployment_release.sh"},
               {"", "release", 2, "http://s/login_stop_release.sh"},
               {"0", "debug", 1, "http://s/login_deployment_debug.sh"},
               {"", "Release", 1, ""},
               {"", "", 2, ""}};
  ::setenv("DEPLOY_SH_URL", "http://s/", 1);
  for (const auto& c : cases) {
    ::setenv("ADMIN_IS_LOCAL", c.local, 1);
    ::setenv("ADMIN_MODE", c.mode, 1);
    EXPECT_EQ(getDeployScript("login", c.publish), c.want) << c.local << "/" << c.mode;
  }
  ::unsetenv("ADMIN_IS_LOCAL");
  ::unsetenv("ADMIN_MODE");
  ::unsetenv("DEPLOY_SH_URL");
}

TEST(DeployArgs, ServiceLists) {
  using L = std::array<std::string, 3>;
  ::setenv("DEPLOY_LOGIN_START", "vandrel,login", 1);
  EXPECT_EQ(ParseDeployServArgs("login", {"all"}, 2), (L{"vandrel,login", "vandrel,login", "vandrel,login"}));
  ::setenv("DEPLOY_MORVA_START", "world,mproom,gate", 1);
  ::setenv("DEPLOY_MORVA_DOWNLOAD", "world,,mproom", 1);
  // An all anywhere in the request replaces the given names with the configured lists. The middle
  // result comes from the start list and loses mproom when the last argument is 2, but keeps it
  // with 1. The empty entry in the download list passes through as written.
  EXPECT_EQ(ParseDeployServArgs("morva", {"world", "all"}, 2),
            (L{"world,,mproom", "world,gate", "world,,mproom"}));
  EXPECT_EQ(ParseDeployServArgs("morva", {"all"}, 1), (L{"world,,mproom", "world,mproom,gate", "world,,mproom"}));
  // Names given one by one are joined as they are, so mproom stays even with 2.
  EXPECT_EQ(ParseDeployServArgs("morva", {"world", "mproom"}, 2), (L{"world,mproom", "world,mproom", "world,mproom"}));
  EXPECT_EQ(ParseDeployServArgs("chaptersync", {"all"}, 1), (L{"", "", ""}));
  for (const char* k : {"DEPLOY_LOGIN_START", "DEPLOY_MORVA_START", "DEPLOY_MORVA_DOWNLOAD"}) ::unsetenv(k);
}

// Runs the command text through /bin/sh in a fresh folder whose curl is a stub that serves a
// script recording its arguments, NUL-separated, so they can be compared byte for byte.
std::vector<std::string> RunThroughShell(const std::string& cmd, const std::string& dir, std::string* curl_args) {
  std::string bin = dir + "/bin";
  std::system(("mkdir -p " + bin).c_str());
  {
    std::ofstream curl(bin + "/curl");
    // Three layers of escaping meet here. The C++ text \\\\0 reaches the stub as \\0, the stub's
    // printf writes \0 into the script, and the script's own printf turns that into a NUL byte,
    // which no argument can contain.
    curl << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << dir << "/curl.args\"\n"
         << "printf '#!/bin/sh\\nfor a in \"$@\"; do printf \"%%s\\\\0\" \"$a\"; done > \"" << dir
         << "/script.args\"\\n'\n";
  }
  std::system(("chmod +x " + bin + "/curl").c_str());
  // The stub's folder comes first in PATH, so the chain finds this curl ahead of a real one.
  // ShellQuote keeps the whole command one word for sh -c.
  std::string full = "cd '" + dir + "' && PATH='" + bin + "':/usr/bin:/bin /bin/sh -c " + ShellQuote(cmd);
  int rc = std::system(full.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0) << cmd;
  *curl_args = ReadFile(dir + "/curl.args");
  std::string raw = ReadFile(dir + "/script.args");
  std::vector<std::string> args;
  size_t start = 0;
  // Each NUL ends one argument, so empty ones survive: a,b NUL NUL c NUL gives a,b, an empty
  // string and c.
  for (size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '\0') {
      args.push_back(raw.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

TEST(DeployArgs, ChainsReachTheScriptsByteForByteThroughARealShell) {
  ::setenv("ADMIN_MODE", "debug", 1);
  ::setenv("DEPLOY_SH_URL", "http://s/a b'c/", 1);
  ::setenv("DEPLOY_NOTIFY_URL", "http://back/api/deploy/notify?x=1&y=$HOME", 1);
  ::unsetenv("DEPLOY_ORIGIN_URL");
  ::setenv("DEPLOY_MODE", "m`id`", 1);
  model::ServerDeploy t = Target("", "g 1;rm -rf /");
  model::ServerDeployLog run;
  run.Version = "1.0 it's \"v\" $(x)";
  run.TraceID = "0123456789abcdef0123456789abcdef";
  {
    testsupport::TempDir dir;
    std::string curl;
    // The unset DEPLOY_ORIGIN_URL and the empty service list must each arrive as an empty
    // argument; dropping one would shift all that follow it.
    auto args = RunThroughShell(DeployChain(t, run, {"a,b", "", "c"}), dir.path(), &curl);
    EXPECT_EQ(args, (std::vector<std::string>{t.ContainerName, run.Version, run.TraceID, "",
                                              "http://back/api/deploy/notify?x=1&y=$HOME", "m`id`", "a,b", "", "c"}));
    // The stub writes one argument to a line, so the line break at the end proves that nothing
    // follows the URL within its argument.
    EXPECT_NE(curl.find("http://s/a b'c/morva_deployment_debug.sh\n"), std::string::npos) << curl;
    EXPECT_NE(curl.find("-f"), std::string::npos) << "an error status must fail the download";
    EXPECT_NE(curl.find("--globoff\n"), std::string::npos) << "braces and brackets name one URL";
  }
  {
    testsupport::TempDir dir;
    std::string curl;
    auto args = RunThroughShell(StopChain(t, run, 9), dir.path(), &curl);
    EXPECT_EQ(args, (std::vector<std::string>{t.ContainerName, "9", run.TraceID,
                                              "http://back/api/deploy/notify?x=1&y=$HOME"}));
    EXPECT_NE(curl.find("morva_stop_debug.sh"), std::string::npos);
  }
  for (const char* k : {"ADMIN_MODE", "DEPLOY_SH_URL", "DEPLOY_NOTIFY_URL", "DEPLOY_MODE"}) ::unsetenv(k);
}

TEST(Demultiplex, StripsFramesAndKeepsOtherStreams) {
  EXPECT_EQ(Demultiplex(Frame(1, "ab") + Frame(2, "") + Frame(1, "c")), "abc");
  EXPECT_EQ(Demultiplex("plain text"), "plain text");
  // The 10 bytes kept are the 8 of the header and 2 of the 6 payload bytes it announces, hence ab.
  EXPECT_EQ(Demultiplex(Frame(1, "abcdef").substr(0, 10)), "ab") << "a cut last frame keeps what came";
  EXPECT_EQ(Demultiplex(""), "");
}

}  // namespace
}  // namespace plindor::docker
