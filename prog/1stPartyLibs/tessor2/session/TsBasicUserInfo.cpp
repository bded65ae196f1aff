/*
 * Turns the texts of a login into the values handed to a caller: the constructor does all the
 * parsing once, and the getters only read the results.
 */
#include "tessor2/session/TsBasicUserInfo.h"

#include "tessor2/base/TsStrings.h"
#include "tessor2/base/tsParserNumbers.h"
#include "tessor2/base/tsString.h"
#include "tessor2/session/internal/tsNewOrNull.h"
#include "tessor2/session/internal/tsPayMethods.h"

// autopayFlags_ is computed from the finished tag set, so tags_ must stay declared before it in
// the class.
TsBasicUserInfo::TsBasicUserInfo(std::string_view userId, std::string nick, std::string token,
                                 std::string_view tags)
    : userId_(tsparser_internal::leadingInt(userId)), nick_(std::move(nick)), token_(std::move(token)),
      tags_(tsSplitToSet(tags, ',')), autopayFlags_(tsAutopayFlags(tags_))
{
}

int64_t TsBasicUserInfo::getUserId() const
{
  return userId_;
}

const char *TsBasicUserInfo::getNick() const
{
  return nick_.c_str();
}

const char *TsBasicUserInfo::getToken() const
{
  return token_.c_str();
}

ITessor2Strings *TsBasicUserInfo::getTags() const
{
  // Each call makes a new object, null when allocation fails.
  return tsNewOrNull<TsStrings>(tags_);
}

uint32_t TsBasicUserInfo::getAutopayFlags() const
{
  return autopayFlags_;
}

void TsBasicUserInfo::release()
{
  delete this;
}
