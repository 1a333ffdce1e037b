#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qs {

// What a handler answers. Either a body in memory or a stored file sent from disk.
struct Response
{
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string filePath; // when set, the body is this file's contents

    Response& With(std::string name, std::string value)
    {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }

    static Response Text(int status, std::string text)
    {
        Response r;
        r.status = status;
        r.body = std::move(text);
        return r;
    }
    static Response Xml(int status, std::string xml)
    {
        Response r;
        r.status = status;
        r.contentType = "application/xml; charset=utf-8";
        r.body = std::move(xml);
        return r;
    }
    static Response Html(int status, std::string html)
    {
        Response r;
        r.status = status;
        r.contentType = "text/html; charset=utf-8";
        r.body = std::move(html);
        return r;
    }
    static Response Redirect(int status, const std::string& location)
    {
        Response r = Text(status, "");
        r.With("Location", location);
        return r;
    }
};

} // namespace qs
