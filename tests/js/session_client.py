"""A relying party and its attester with Python's standard library alone (urllib): asks the service
for a session, sends the quote to it as the JSON body, and prints what came back as one JSON line.

    python3 session_client.py BASE_URL QUOTE_FILE QUERY CHECK_DATE
"""
import base64
import json
import sys
import urllib.error
import urllib.request

SESSION_TYPE = "application/rats-challenge-response-session+json"
TIMEOUT_SECONDS = 20


def call(request):
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT_SECONDS) as response:
            return response.status, dict(response.headers), json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), json.loads(error.read())


def main():
    base, quote_file, query, check_date = sys.argv[1:5]
    created = call(urllib.request.Request(f"{base}/challenge-response/v1/newSession?{query}", method="POST",
                                          headers={"Accept": SESSION_TYPE}))
    with open(quote_file, "rb") as quote:
        body = json.dumps({"quote": base64.b64encode(quote.read()).decode(), "checkDate": check_date}).encode()
    location = created[1].get("Location", "")
    answered = call(urllib.request.Request(base + location, data=body, method="POST",
                                           headers={"Accept": SESSION_TYPE, "Content-Type": "application/json"}))
    print(json.dumps({
        "created": {"status": created[0], "type": created[1].get("Content-Type"), "location": location,
                    "requestId": created[1].get("X-Request-Id"),
                    "body": created[2]},
        "answered": {"status": answered[0], "type": answered[1].get("Content-Type"),
                     "requestId": answered[1].get("X-Request-Id"), "body": answered[2]},
    }))


if __name__ == "__main__":
    main()
