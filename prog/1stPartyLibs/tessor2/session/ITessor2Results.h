// The result objects of session requests: a byte block, the information of one or several store
// items, purchase counts, and the user information; texts and text lists come from
// tessor2/base/ITessor2Strings.h.
//
// Every object is made by the session and handed to exactly one receiver (the out value of a
// synchronous operation, or the object argument of the completion callback), which frees it with its
// release() exactly once, also when it ignores the result. There is no reference counting. Texts and
// pointers obtained from an object stay valid until its release. Objects never change after they
// were made and hold no lock; one thread uses an object at a time.
//
//   ITessor2ItemsInfo *items = ...;
//   for (int i = 0; i < items->count(); ++i)
//     show(items->find(items->guidAt(i))->getTitle());
//   items->release();
#pragma once

#include "tessor2/base/ITessor2Strings.h"

#include <cstddef>
#include <cstdint>

// A block of bytes (a package manifest, a version text without terminator).
class ITessor2Binary
{
public:
  // Frees the bytes and the object.
  virtual void release() = 0;
  virtual size_t size() const = 0;
  // The first byte.
  virtual const uint8_t *data() const = 0;

protected:
  ~ITessor2Binary() = default;
};

// Bit of ITessor2ItemInfoBase::getFlags: the item may be bought more than once.
constexpr uint32_t TESSOR2_ITEM_MULTI_PURCHASE = 1;

// The information of one store item, read-only. Objects met only through this interface (entries of
// ITessor2ItemsInfo) belong to their collection and are never released on their own.
class ITessor2ItemInfoBase
{
public:
  // The item's identifier, as it was requested.
  virtual const char *getGuid() const = 0;
  virtual const char *getTitle() const = 0;
  // The item's web page.
  virtual const char *getUrl() const = 0;
  virtual const char *getShortDesc() const = 0;
  // 0 for a free item.
  virtual float getPrice() const = 0;
  // TESSOR2_ITEM_MULTI_PURCHASE or 0.
  virtual uint32_t getFlags() const = 0;

protected:
  ~ITessor2ItemInfoBase() = default;
};

// One store item handed to a receiver, who releases it.
class ITessor2ItemInfo : public ITessor2ItemInfoBase
{
public:
  // Frees the texts and the object.
  virtual void release() = 0;

protected:
  ~ITessor2ItemInfo() = default;
};

// The information of several items by guid, in unsigned byte order of the guids. Only the requested
// guids that the service knew have entries, each under the guid's requested spelling.
class ITessor2ItemsInfo
{
public:
  // Frees every entry and the object.
  virtual void release() = 0;
  // The entry of the guid (compared exactly), owned by the collection; null for a null guid or a
  // guid without entry.
  virtual const ITessor2ItemInfoBase *find(const char *guid) const = 0;
  virtual int count() const = 0;
  // The guid at that position, or null when the index is negative or not below count().
  virtual const char *guidAt(int index) const = 0;

protected:
  ~ITessor2ItemsInfo() = default;
};

// Purchase counts of several items by guid, ordered and keyed as ITessor2ItemsInfo. Every requested
// guid has an entry.
class ITessor2ItemPurchases
{
public:
  // Frees the entries and the object.
  virtual void release() = 0;
  // The count of the guid (compared exactly); 0 for a null guid or a guid without entry.
  virtual int32_t find(const char *guid) const = 0;
  virtual int count() const = 0;
  // The guid at that position, or null when the index is negative or not below count().
  virtual const char *guidAt(int index) const = 0;

protected:
  ~ITessor2ItemPurchases() = default;
};

// Bits of ITessor2UserBase::getAutopayFlags: the payment methods the account pays with automatically.
constexpr uint32_t TESSOR2_AUTOPAY_QIWI = 1;
constexpr uint32_t TESSOR2_AUTOPAY_YAM = 2;
constexpr uint32_t TESSOR2_AUTOPAY_PP = 4;
constexpr uint32_t TESSOR2_AUTOPAY_WM = 8;
constexpr uint32_t TESSOR2_AUTOPAY_AMZN = 16;

// The logged-in user as the session knew it when the object was made.
class ITessor2UserBase
{
public:
  virtual int64_t getUserId() const = 0;
  virtual const char *getNick() const = 0;
  // The login token.
  virtual const char *getToken() const = 0;
  // A new list of the account's tags in unsigned byte order, released by the caller; null when it
  // cannot be made.
  virtual ITessor2Strings *getTags() const = 0;
  // TESSOR2_AUTOPAY_* bits.
  virtual uint32_t getAutopayFlags() const = 0;

protected:
  ~ITessor2UserBase() = default;
};

class ITessor2UserInfo : public ITessor2UserBase
{
public:
  // Frees the object.
  virtual void release() = 0;

protected:
  ~ITessor2UserInfo() = default;
};
