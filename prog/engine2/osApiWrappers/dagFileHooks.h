// Hooks of the df file layer (dagFile.h). Each is null unless a program installs it; install them at
// start-up, before other threads use the file layer.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Reads look into the mounted images before the real files when the image allows it. On by default.
extern bool df_vromfs_first;

// Called after every successful open of a real file with the path actually opened.
extern void (*df_opened_hook)(const char *path, FILE *fp);
// Called before a real file is closed by df_close.
extern void (*df_close_hook)(FILE *fp);
// Called with the requested name when an open fails (unless DF_IGNORE_MISSING).
extern void (*df_missing_file_hook)(const char *name);
// Asked after a short read that did not end at the end of the file, with the position where the read
// started and its size; true means: repeat the read from that position.
extern bool (*df_read_error_hook)(FILE *fp, int64_t pos, int size);
// Asked before a file is opened or tested for existence; false makes it count as absent.
extern bool (*df_may_open_hook)(const char *name);
