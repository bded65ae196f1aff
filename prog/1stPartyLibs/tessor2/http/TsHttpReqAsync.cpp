#include "tessor2/http/TsHttp.h"

TsHttp::HttpReqAsync::HttpReqAsync(TsHttp &client, Method m, std::string u, IHttpCallback *cb)
    : HttpReq(client, m, u, cb), TsBetterThread(u)
{
}

TsHttp::HttpReqAsync::~HttpReqAsync()
{
  // First out of the live set (waiting for a cancel() that holds it), then stopped and awaited.
  client_.forget(this);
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
  if (callback) callback->onFinish(url);
}
