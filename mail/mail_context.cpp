/*
 * Keeps one mail request record per thread, reset by replacing it with a fresh one.
 */
#include "mail/mail_context.h"

namespace torvex {

namespace {
thread_local MailRequestContext context;
}

MailRequestContext& MailContext() { return context; }

void ResetMailContext() { context = MailRequestContext{}; }

}  // namespace torvex
