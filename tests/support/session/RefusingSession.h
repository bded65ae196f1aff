// RefusingSession: a test double of the account session on which every operation is refused with FAIL
// (getters give null or 0). A test derives from it and overrides the operations it needs; release()
// deletes the object.
//
//   class VersionSession : public RefusingSession {
//     Tessor2Result getVersionAsync(const char *, const char *, Tessor2AsyncCall *) override { ... }
//   };
#pragma once

#include <string>
#include <utility>

#include "tessor2/session/ITessor2Results.h"
#include "tessor2/session/ITessor2Session.h"

// Answers the whole session interface without doing any work, so that a derived double writes only
// the calls its test is about. One object plays both the session and its item part: getItemProc()
// hands out the same object, so an override of an item operation is reached by either route.
// Operations with a result code all go through no() and leave their output arguments and async
// call objects untouched. The object belongs to whoever calls release(), which destroys it at once
// without counting references; Text objects handed out by overrides follow the same pattern with
// their own release().
class RefusingSession : public ITessor2Session, public ITessor2ItemProc
{
public:
  // Needs an object made with new, and must be the last use of it: pointers got from getItemProc()
  // dangle afterwards. The virtual destructor makes this delete run the derived double's
  // destructor too.
  void release() override { delete this; }
  ITessor2ItemProc *getItemProc() override { return this; }
  // The bool is not written on refusal, so a caller has to look at the result first; a double that
  // overrides this with success must set it.
  Tessor2Result checkVersion(const char *, const char *, bool *) override { return no(); }
  Tessor2Result checkVersionTag(const char *, const char *, const char *, bool *) override { return no(); }

  // Unlike getItemProc(), this gives null: code under test that reaches for the user part needs an
  // override.
  ITessor2UserProc *getUserProc() override { return nullptr; }
  int getState() override { return 0; }
  Tessor2Result setIntParam(Tessor2SessionParam, int) override { return no(); }
  Tessor2Result setStringParam(Tessor2SessionParam, const char *) override { return no(); }
  Tessor2Result setListParam(Tessor2SessionParam, const char *const *, int) override { return no(); }
  Tessor2Result login(const char *, const char *, bool) override { return no(); }
  // A refusal is told by the return value alone: the call object is neither kept nor completed. An
  // override that accepts the call takes on the duty of completing it, or a caller waiting on it
  // would wait on.
  Tessor2Result loginAsync(const char *, const char *, bool, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getTwoStepCodeAsync(Tessor2AsyncCall *) override { return no(); }
  // The string pointer stays as the caller set it, so there is nothing to release after a refusal.
  Tessor2Result getTwoStepCode(ITessor2String **) override { return no(); }
  Tessor2Result twoStepLogin(const char *, const char *, const char *, bool) override { return no(); }
  Tessor2Result twoStepLoginAsync(const char *, const char *, const char *, bool, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result psnLogin(const char *, const char *, int, const char *) override { return no(); }
  Tessor2Result psnLoginAsync(const char *, const char *, int, const char *, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result steamLogin(bool, const void *, uint32_t, int, const char *, const char *) override
  {
    return no();
  }
  Tessor2Result steamLoginAsync(bool, const void *, uint32_t, int, const char *, const char *,
                                Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result dmmLogin(bool, const char *, const char *, const char *) override { return no(); }
  Tessor2Result dmmLoginAsync(bool, const char *, const char *, const char *, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result tokenLogin(const char *) override { return no(); }
  Tessor2Result tokenLoginAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result stokenLogin(const char *) override { return no(); }
  Tessor2Result stokenLoginAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result tencentLogin() override { return no(); }
  Tessor2Result tencentLoginAsync(Tessor2AsyncCall *) override { return no(); }
  int getExtraState() override { return 0; }
  ITessor2String *getTencentAppData() override { return nullptr; }
  Tessor2Result steamLinkToken(const void *, uint32_t, int, ITessor2String **) override { return no(); }
  Tessor2Result steamLinkTokenAsync(const void *, uint32_t, int, Tessor2AsyncCall *) override { return no(); }
  // Null here and an expiry of 0 below go together: a double that hands out a token usually has to
  // override both.
  ITessor2String *getToken() override { return nullptr; }
  int64_t getTokenExpiry() override { return 0; }
  Tessor2Result renewToken() override { return no(); }
  Tessor2Result renewTokenAsync(Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getLoggedUrl(const char *, ITessor2String **, const char *) override { return no(); }
  Tessor2Result getLoggedUrlAsync(const char *, Tessor2AsyncCall *, const char *) override { return no(); }
  Tessor2Result requestStoken(ITessor2String **) override { return no(); }
  Tessor2Result requestStokenAsync(Tessor2AsyncCall *) override { return no(); }
  // An override can return new Text("..."); ownership passes to the caller, who ends it with
  // release().
  ITessor2String *getFailureText(Tessor2ActionType) override { return nullptr; }

  // The count keeps the caller's earlier value on refusal; it is not reset to 0.
  Tessor2Result purchCount(const char *, int32_t *) override { return no(); }
  Tessor2Result purchCountAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result multiPurchCount(const char *const *, uint32_t, ITessor2ItemPurchases **) override
  {
    return no();
  }
  Tessor2Result multiPurchCountAsync(const char *const *, uint32_t, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result purchase(const char *, int) override { return no(); }
  Tessor2Result purchaseAsync(const char *, int, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result activate(const char *) override { return no(); }
  Tessor2Result activateAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result itemInfo(const char *, ITessor2ItemInfo **) override { return no(); }
  Tessor2Result itemInfoAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result openItemPage(const char *) override { return no(); }
  Tessor2Result openItemPageAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result multiItemInfo(const char *const *, uint32_t, ITessor2ItemsInfo **) override { return no(); }
  Tessor2Result multiItemInfoAsync(const char *const *, uint32_t, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result checkVersionAsync(const char *, const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result checkVersionTagAsync(const char *, const char *, const char *, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result getTspVersionAsync(const char *, const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getTspVersion(const char *, const char *, ITessor2Binary **) override { return no(); }
  Tessor2Result getTspAsync(const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getTsp(const char *, ITessor2Binary **) override { return no(); }
  Tessor2Result getTspTagAsync(const char *, const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getTspTag(const char *, const char *, ITessor2Binary **) override { return no(); }
  Tessor2Result checkNewerTspAsync(const char *, const char *, const char *, Tessor2AsyncCall *) override
  {
    return no();
  }
  Tessor2Result checkNewerTsp(const char *, const char *, const char *, ITessor2Binary **) override
  {
    return no();
  }
  // The async and the blocking form are independent: overriding this one leaves getVersion()
  // refusing, so a test whose code uses both must override both.
  Tessor2Result getVersionAsync(const char *, const char *, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result getVersion(const char *, const char *, ITessor2String **) override { return no(); }
  Tessor2Result tencentBuyGoldAsync(int, Tessor2AsyncCall *) override { return no(); }
  Tessor2Result tencentBuyGold(int) override { return no(); }
  Tessor2Result tencentPaymentConfAsync(Tessor2AsyncCall *) override { return no(); }
  Tessor2Result tencentPaymentConf(float *) override { return no(); }

protected:
  // A text a derived double hands out (getFailureText, ...); the receiver releases it.
  struct Text final : ITessor2String
  {
    // Takes the string by value and moves it in, so the text owns its bytes and does not depend on
    // the test's own string.
    explicit Text(std::string t) : value(std::move(t)) {}
    // Only for objects made with new, and only once for each; a Text on the stack must not be
    // released.
    void release() override { delete this; }
    // Counts bytes, including any NUL inside: for the three bytes 'a', NUL, 'b' it gives 3, while
    // a reader of text() as a C string stops after "a".
    size_t length() const override { return value.size(); }
    // The pointer belongs to this object and is valid until release() or a change of value.
    const char *text() const override { return value.c_str(); }
    std::string value;
  };

  // Protected, so that outside code ends a session through release() and not by deleting a
  // RefusingSession pointer.
  virtual ~RefusingSession() = default;
  // The one place that decides what a refusal is; static, because it depends on no state of the
  // double.
  static Tessor2Result no() { return Tessor2Result::FAIL; }
};
