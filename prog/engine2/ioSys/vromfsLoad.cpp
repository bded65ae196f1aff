#include "engine2/ioSys/vromfsLoad.h"

#include "engine2/ioSys/internal/vromfsContent.h"
#include "engine2/kernel/debug.h"
#include "engine2/memory/memAlloc.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <initializer_list>
#include <openssl/evp.h>
#include <string.h>
#include <utility>

using namespace vromfs_internal;

namespace
{
// Reads exactly size bytes (df_read takes an int, so large contents go in pieces).
bool read_exact(file_ptr_t fp, void *buf, uint64_t size)
{
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (size)
  {
    int part = size > (1u << 30) ? (1 << 30) : int(size);
    if (df_read(fp, p, part) != part) return false;
    p += part;
    size -= uint64_t(part);
  }
  return true;
}

bool md5_of(const void *data, size_t size, uint8_t out[16])
{
  unsigned len = 0;
  return EVP_Digest(data, size, out, &len, EVP_md5(), nullptr) == 1 && len == 16;
}

// MD5 of a sequence of byte ranges, logged as the fingerprint of the dump.
void log_dump_md5(const char *name, std::initializer_list<std::pair<const void *, size_t>> parts)
{
  uint8_t md5[16];
  unsigned len = 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
  for (const auto &[p, n] : parts)
    if (ok && n) ok = EVP_DigestUpdate(ctx, p, n) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, md5, &len) == 1 && len == 16;
  EVP_MD_CTX_free(ctx);
  if (!ok) return;
  char hex[33];
  static const char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; i++)
  {
    hex[2 * i] = digits[md5[i] >> 4];
    hex[2 * i + 1] = digits[md5[i] & 15];
  }
  hex[32] = 0;
  logdbg("loaded vromfs dump <%s> MD5=%s", name, hex);
}

// Allocates an image for a content of full_sz bytes: head set, the first content bytes zeroed (a short
// content then reads as zero head fields).
VromfsImage *alloc_image(IMemAlloc *alloc, uint32_t full_sz, int64_t mtime)
{
  uint32_t allocated = full_sz < MIN_ALLOCATED_CONTENT ? MIN_ALLOCATED_CONTENT : full_sz;
  auto *img = static_cast<VromfsImage *>(alloc->allocOrNull(sizeof(VromfsImage) + size_t(allocated)));
  if (!img) return nullptr;
  img->overrideFlag = 1;
  img->contentSize = full_sz;
  img->mtime = mtime;
  memset(img->content(), 0, MIN_ALLOCATED_CONTENT);
  return img;
}

// Whether a dump whose payload has payload_sz bytes can unpack to full_sz bytes at all.
bool plausible_sizes(const DumpHeader &h)
{
  return !h.packedSz || h.fullSz <= max_unpacked_size(h.packedSz, h.zstd);
}

// Payload buffer freed through the allocator it came from.
struct Buffer
{
  IMemAlloc *alloc;
  uint8_t *p = nullptr;
  ~Buffer()
  {
    if (p) alloc->free(p);
  }
};

struct FileCloser
{
  file_ptr_t fp;
  ~FileCloser() { df_close(fp); }
};
} // namespace

VromfsImage *load_vromfs_dump(const char *file_name, IMemAlloc *alloc, vromfs_verify_fn verify,
                              const VromfsExtraChunk *extra, int extra_df_flags)
{
  if (!file_name || !alloc) return nullptr;
  logdbg("%s <%s>", "load_vromfs_dump", file_name);
  file_ptr_t fp = df_open(file_name, DF_READ | extra_df_flags);
  if (!fp) return nullptr;
  FileCloser closer{fp};
  DfFileStat st;
  int64_t mtime = df_fstat(fp, &st) == 0 ? st.mtime : -1;

  uint8_t hdr[DUMP_HEADER_SIZE];
  DumpHeader h;
  if (!read_exact(fp, hdr, sizeof(hdr)) || !parse_dump_header(hdr, h) || !plausible_sizes(h)) return nullptr;
  // Refuse sizes the file cannot hold before allocating for them.
  int64_t fileLen = df_length(fp);
  if (fileLen >= 0 && uint64_t(h.payloadSize()) > uint64_t(fileLen) - DUMP_HEADER_SIZE) return nullptr;

  // A packed payload is read first: what it declares bounds the allocation of the image.
  Buffer payload{alloc};
  if (h.packedSz)
  {
    payload.p = static_cast<uint8_t *>(alloc->allocOrNull(h.packedSz));
    if (!payload.p || !read_exact(fp, payload.p, h.packedSz) ||
        h.fullSz > unpacked_size_bound(payload.p, h.packedSz, h.zstd))
      return nullptr;
  }
  VromfsImage *img = alloc_image(alloc, h.fullSz, mtime);
  if (!img) return nullptr;
  bool ok;
  if (!h.packedSz)
    ok = read_exact(fp, img->content(), h.fullSz);
  else
  {
    size_t outSz = 0;
    ok = unpack_payload(payload.p, h.packedSz, h.zstd, img->content(), h.fullSz, &outSz);
    if (ok) img->contentSize = uint32_t(outSz);
  }

  // The digest and the signature are optional; a digest cut short is a truncated dump.
  uint8_t digest[DIGEST_SIZE];
  uint8_t sig[MAX_SIGNATURE_SIZE];
  int digestLen = ok ? df_read(fp, digest, DIGEST_SIZE) : 0;
  int sigLen = 0;
  if (digestLen != 0 && digestLen != DIGEST_SIZE) ok = false;
  if (ok && digestLen == DIGEST_SIZE) sigLen = df_read(fp, sig, sizeof(sig));
  if (sigLen < 0) ok = false;

  const uint8_t *storedPayload = h.packedSz ? payload.p : img->content();
  if (ok && sigLen > 0 && verify)
  {
    // The callback alone decides a signed dump.
    const void *chunks[6];
    int sizes[6];
    int n = 0;
    bool fits = true; // the callback takes int sizes
    auto add = [&](const void *p, int64_t sz)
    {
      fits = fits && sz <= INT32_MAX;
      chunks[n] = p;
      sizes[n++] = int(sz);
    };
    if (h.signedContent)
      add(img->content(), img->contentSize);
    else
    {
      add(hdr, DUMP_HEADER_SIZE);
      add(storedPayload, h.payloadSize());
      add(digest, DIGEST_SIZE);
    }
    if (extra && extra->data) add(extra->data, extra->size);
    add(nullptr, 0);
    ok = fits && verify(chunks, sizes, sig, sigLen);
  }
  else
  {
    if (ok && verify) ok = verify(nullptr, nullptr, nullptr, 0);
    uint8_t md5[16];
    if (ok && digestLen == DIGEST_SIZE)
      ok = md5_of(img->content(), img->contentSize, md5) && memcmp(md5, digest, DIGEST_SIZE) == 0;
  }

  ok = ok && vromfs_content_valid(img->content(), img->contentSize);
  if (!ok)
  {
    alloc->free(img);
    return nullptr;
  }
  log_dump_md5(file_name, {{hdr, DUMP_HEADER_SIZE},
                           {storedPayload, h.payloadSize()},
                           {digest, size_t(digestLen)},
                           {sig, size_t(sigLen)}});
  return img;
}

VromfsImage *load_vromfs_dump_from_mem(const void *data, int64_t size, IMemAlloc *alloc)
{
  if (!data || !alloc || size < DUMP_HEADER_SIZE) return nullptr;
  const uint8_t *hdr = static_cast<const uint8_t *>(data);
  DumpHeader h;
  if (!parse_dump_header(hdr, h) || !plausible_sizes(h)) return nullptr;
  if (uint64_t(h.payloadSize()) > uint64_t(size) - DUMP_HEADER_SIZE) return nullptr;
  const uint8_t *payloadIn = hdr + DUMP_HEADER_SIZE;
  log_dump_md5("mem://", {{hdr, DUMP_HEADER_SIZE}, {payloadIn, h.payloadSize()}});

  // The zstd words are undone in a work copy: the caller's block stays as it is.
  Buffer work{aux_allocator};
  const uint8_t *src = payloadIn;
  if (h.packedSz && h.zstd)
  {
    work.p = static_cast<uint8_t *>(aux_allocator->allocOrNull(h.packedSz));
    if (!work.p) return nullptr;
    memcpy(work.p, payloadIn, h.packedSz);
    src = work.p;
    if (h.fullSz > unpacked_size_bound(work.p, h.packedSz, true)) return nullptr;
  }
  VromfsImage *img = alloc_image(alloc, h.fullSz, -1);
  if (!img) return nullptr;
  bool ok = true;
  if (!h.packedSz)
    memcpy(img->content(), payloadIn, h.fullSz);
  else
  {
    // zlib only reads its input.
    size_t outSz = 0;
    ok = unpack_payload(const_cast<uint8_t *>(src), h.packedSz, h.zstd, img->content(), h.fullSz, &outSz) &&
         outSz == h.fullSz;
  }
  ok = ok && vromfs_content_valid(img->content(), img->contentSize);
  if (!ok)
  {
    alloc->free(img);
    return nullptr;
  }
  return img;
}
