// TestCa: a certificate authority made at test time with the openssl program, and one server
// certificate it signed for 127.0.0.1 and localhost (2048-bit RSA, CA:TRUE with keyCertSign for
// the CA, subjectAltName and serverAuth for the server), as PEM files in a temporary folder.
//
//   const TestCa &ca = TestCa::shared();
//   TestHttpServer https(ca);
//   client.setCaBundle("127.0.0.1", ca.caFile());
#pragma once

#include <string>

#include "support/TestTempDir.h"

class TestCa
{
public:
  // Makes a new CA and server certificate; ok() tells whether openssl succeeded.
  TestCa();

  // One CA per test process, made on first use.
  static const TestCa &shared();

  bool ok() const { return ok_; }
  const std::string &caFile() const { return caFile_; } // the CA certificate (a bundle)
  const std::string &serverCert() const { return serverCert_; }
  const std::string &serverKey() const { return serverKey_; }

private:
  TestTempDir dir_;
  std::string caFile_, serverCert_, serverKey_;
  bool ok_ = false;
};
