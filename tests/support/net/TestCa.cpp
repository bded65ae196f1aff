/*
 * Runs openssl three times to make a self-signed CA, a server key with its signing request, and
 * the server certificate the CA signs from that request. The runs are chained with &&, since the
 * last one reads files the first two wrote, and ok_ becomes true only when all three return 0. The
 * paths stay readable through the accessors, and shared() keeps one instance for the whole
 * process.
 */
#include "support/net/TestCa.h"

#include "support/testProcess.h"

#include <fstream>

TestCa::TestCa()
{
  const std::string caKey = dir_.file("ca.key");
  caFile_ = dir_.file("ca.pem");
  serverKey_ = dir_.file("server.key");
  serverCert_ = dir_.file("server.pem");
  const std::string csr = dir_.file("server.csr");
  const std::string ext = dir_.file("server.ext");
  const std::string log = dir_.file("openssl.log");
  {
    // The inner block closes the stream, so the extensions are written out before openssl reads
    // them through -extfile.
    std::ofstream e(ext);
    e << "basicConstraints=CA:FALSE\n"
         "keyUsage=critical,digitalSignature,keyEncipherment\n"
         "extendedKeyUsage=serverAuth\n"
         "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  }
  // Making an RSA key takes a random number of tries; on a loaded machine one openssl run can take
  // longer than the usual bound of a wait.
  const int keyTimeoutMs = 4 * kTestWaitMs;
  ok_ = testRunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
                        caFile_, "-days", "2", "-subj", "/CN=Vornak Test CA", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
                       log, keyTimeoutMs) == 0 &&
        testRunProgram({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", serverKey_,
                        "-out", csr, "-subj", "/CN=127.0.0.1"},
                       log, keyTimeoutMs) == 0 &&
        testRunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", caFile_, "-CAkey", caKey, "-set_serial",
                        "2", "-days", "2", "-extfile", ext, "-out", serverCert_},
                       log, keyTimeoutMs) == 0;
}

const TestCa &TestCa::shared()
{
  static TestCa ca;
  return ca;
}
