"""A peer that answers what it was sent: the stand-in launcher's own check."""
from standin import json_reply


def routes(options):
    def echo(req):
        return json_reply(200, {"method": req.method, "path": req.path, "query": req.query,
                                "body": req.body.decode("utf-8", "replace")})
    return [("*", r"/.*", echo)]
