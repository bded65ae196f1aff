// The socket layer's per-thread last error.
#pragma once

namespace os_socket_internal
{
// Stores the error as the calling thread's last error.
void set_last_error(int error);
// Stores the current errno, mapping "operation in progress" to the layer's would-block code.
void set_last_error_from_errno();
} // namespace os_socket_internal
