// Reply texts the web server must send byte for byte, shared by its tests.
#ifndef TESTS_WEBSERVER_EXPECTED_PAGES_H_
#define TESTS_WEBSERVER_EXPECTED_PAGES_H_

#include <string>

namespace webtest {

inline const std::string kLoginRedirect =
    "HTTP/1.0 302 Found\r\nLocation: /html/htmldata/Login.html\r\n\r\nPlease log in";

// The login-expired page; its Chinese texts are GB2312.
inline const std::string kLoginExpired =
    "HTTP/1.0 200 OK\r\nContent-type: text/html\r\nPragma: no-cache\r\nCache-Control: "
    "no-store\r\n\r\n<HTML><HEAD><TITLE>"
    "\xb5\xc7\xc2\xbc\xb3\xac\xca\xb1\xbb\xf2\xbb\xb9\xce\xb4\xb5\xc7\xc2\xbc"
    "</TITLE></HEAD>\n<script type=\"text/javascript\">location.href = "
    "\"/html/htmldata/Login.html\";</script><BODY>\n<H1>"
    "\xb5\xc7\xc2\xbc\xb3\xac\xca\xb1\xbb\xf2\xbb\xb9\xce\xb4\xb5\xc7\xc2\xbc"
    "</H1>\xc7\xeb\xd6\xd8\xd0\xc2\xb5\xc7\xc2\xbc.\n</BODY></HTML>\n";

}  // namespace webtest

#endif  // TESTS_WEBSERVER_EXPECTED_PAGES_H_
