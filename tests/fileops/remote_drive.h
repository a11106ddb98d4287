#pragma once
// D: a directory of the running test on a test server, C: the local drive of t; the client
// gets the server's test home (its keys and known_hosts) and no agent.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fileops_fixture.h"
#include "platform/sftp_test_server.h"

namespace quim::test {

struct RemoteD {
  TestSshd& server;
  std::string remote;
  // port: a proxy's before the server.
  RemoteD(TestSshd& srv, TwoDrives& t, int port = 0) : server(srv) {
    ::setenv("HOME", srv.home().c_str(), 1);
    ::unsetenv("SSH_AUTH_SOCK");
    WriteText(srv.home() + "/.ssh/known_hosts", srv.KnownLine(false, port));
    remote = srv.remote() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(remote);
    std::filesystem::create_directories(remote);
    const std::string url =
        "sftp://" + srv.user() + "@127.0.0.1:" + std::to_string(port ? port : srv.port()) + remote;
    ::setenv("QUIM_DRIVES", ("C=" + t.C("") + ";D=" + url).c_str(), 1);
    t.session().drive().Reinit();
  }
  ~RemoteD() { ::unsetenv("QUIM_DRIVES"); }
  RemoteD(const RemoteD&) = delete;
  RemoteD& operator=(const RemoteD&) = delete;
  std::string Path(const std::string& rel) const { return remote + "/" + rel; }
};

}  // namespace quim::test
