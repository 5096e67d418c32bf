/* The smallest useful CGI program: reads the request body and writes a page.
   The request benchmark runs it beside torvex as the yardstick of what one
   CGI process costs. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char *len_text = getenv("CONTENT_LENGTH");
  long want = len_text ? strtol(len_text, NULL, 10) : 0;
  long got = 0;
  char buf[8192];
  while (got < want) {
    size_t chunk = (size_t)(want - got) < sizeof buf ? (size_t)(want - got) : sizeof buf;
    size_t n = fread(buf, 1, chunk, stdin);
    if (n == 0) break;
    got += (long)n;
  }
  printf("Content-Type: text/html\r\n\r\n"
         "<HTML><HEAD><TITLE>Message</TITLE></HEAD><BODY>"
         "<center>Thank you.<br>We received %ld bytes.</center></BODY></HTML>",
         got);
  return 0;
}
