#include "tessor2/http/TsHttp.h"

#include <curl/curl.h>

namespace
{
// Process-wide, so that an id never names a request of another client either.
std::atomic<uint64_t> gLastRequestId{0};
} // namespace

TsHttp::HttpReqAsync::HttpReqAsync(TsHttp &client, Method m, std::string u, IHttpCallback *cb)
    : HttpReq(client, m, u, cb), TsBetterThread(u), id_(RequestId(++gLastRequestId))
{
}

TsHttp::HttpReqAsync::~HttpReqAsync()
{
  // First out of the live set (waiting for a cancel() that holds it), then stopped and awaited.
  client_.forget(id_);
  stopEvent().set();
  waitFinished(-1);
}

bool TsHttp::HttpReqAsync::isTerminated()
{
  return stopEvent().isSet();
}

void TsHttp::HttpReqAsync::run()
{
  if (!callback || callback->onStart(url)) perform();
  // The final report is made: the answer is not needed any more, and the pool deletes this
  // request only at its next reaping.
  Bytes().swap(answer);
  Bytes().swap(answerHeaders);
  if (callback) callback->onFinish(url);
}

void TsHttp::HttpReqAsync::startFailed()
{
  // The caller still gets the final report it waits for.
  if (!callback) return;
  callback->onError(url, CURLE_FAILED_INIT);
  callback->onFinish(url);
}
