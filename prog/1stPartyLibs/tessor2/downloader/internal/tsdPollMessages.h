// The reports a polled project queues: one message class per callback, each delivering itself to the
// client's callback with dispatch(). A message that holds a list owns it until it is delivered, and
// frees it when it is deleted undelivered.
#pragma once

#include "tessor2/base/ITessor2Strings.h"
#include "tessor2/downloader/ITessor2DownloaderProject.h"
#include "tessor2/downloader/TsdRtti.h"

#include <memory>
#include <string>

// Messages are queued and deleted through this base, so the destructor is virtual: it lets a
// derived message free the list or text it holds even when it was never dispatched.
class PollMessage : public TsdRtti
{
public:
  virtual ~PollMessage() = default;
  // By default a message identifies itself as no type; a message that must be recognised in the
  // queue overrides this.
  void *cast(int typeId) override { return nullptr; }
  virtual void dispatch(ITessor2DownloaderProjectCB &cb) = 0;
};

class PollMessageStatus final : public PollMessage
{
public:
  // The new status comes first and the old one second, in the same order as onStatus() takes them;
  // both are int, so a swap would compile unnoticed.
  PollMessageStatus(int newStatus, int oldStatus) : new_(newStatus), old_(oldStatus) {}
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onStatus(new_, old_); }

private:
  int new_, old_;
};

// Carries whole percents only: 99.9 is stored as 99 and delivered as 99.0, so 100 is reported only
// once it is reached.
class PollMessageProgress final : public PollMessage
{
public:
  // The percentage, truncated toward zero.
  explicit PollMessageProgress(float percent) : percent_(int(percent)) {}
  // The pointer leaves as void *, so the caller must cast it back to PollMessageProgress and to no
  // other type.
  void *cast(int typeId) override { return typeId == TSD_RTTI_PROGRESS ? this : nullptr; }
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onProgress(float(percent_)); }

private:
  int percent_;
};

class PollMessageNetStatus final : public PollMessage
{
public:
  explicit PollMessageNetStatus(const TsdDownloadStatus &status) : status_(status) {}
  // The callback gets a pointer to the message's own copy, which is valid only while the message
  // lives.
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onNetStatus(&status_); }

private:
  TsdDownloadStatus status_;
};

class PollMessageTerminated final : public PollMessage
{
public:
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onTerminated(); }
};

class PollMessageCheckDone final : public PollMessage
{
public:
  explicit PollMessageCheckDone(ITessor2Strings *files) : files_(files) {}
  void dispatch(ITessor2DownloaderProjectCB &cb) override
  {
    // A null list stands for a check with nothing to report and becomes onCheckOk(). release()
    // passes ownership to the callback and empties files_, so a second dispatch would wrongly
    // report onCheckOk(); dispatch once.
    if (files_)
      cb.onCheckDone(files_.release());
    else
      cb.onCheckOk();
  }

private:
  std::unique_ptr<ITessor2Strings, TsReleaser> files_;
};

class PollMessageDownloadDone final : public PollMessage
{
public:
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onDownloadDone(); }
};

class PollMessageUninstallDone final : public PollMessage
{
public:
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onUninstallDone(); }
};

class PollMessagePurifyDone final : public PollMessage
{
public:
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onPurifyDone(); }
};

class PollMessageFilesToDownload final : public PollMessage
{
public:
  explicit PollMessageFilesToDownload(ITessor2Strings *files) : files_(files) {}
  // Ownership passes to the callback here too, but a null list is handed on as null instead of
  // choosing another callback.
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onFilesToDownload(files_.release()); }

private:
  std::unique_ptr<ITessor2Strings, TsReleaser> files_;
};

class PollMessageError final : public PollMessage
{
public:
  explicit PollMessageError(int code) : code_(code) {}
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onError(code_); }

private:
  int code_;
};

class PollMessagePackComplete final : public PollMessage
{
public:
  // A std::string must not be built from a null pointer, so null becomes empty text. The copy lets
  // the caller's buffer go before delivery.
  explicit PollMessagePackComplete(const char *pack) : pack_(pack ? pack : "") {}
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onPackComplete(pack_.c_str()); }

private:
  std::string pack_;
};

class PollMessageStalled final : public PollMessage
{
public:
  explicit PollMessageStalled(const char *report) : report_(report ? report : "") {}
  // As with the pack name, the text belongs to the message and ends with it.
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onStalled(report_.c_str()); }

private:
  std::string report_;
};

class PollMessageTorrentPause final : public PollMessage
{
public:
  explicit PollMessageTorrentPause(bool paused) : paused_(paused) {}
  void dispatch(ITessor2DownloaderProjectCB &cb) override { cb.onTorrentPause(paused_); }

private:
  bool paused_;
};
