// Package client calls a zuv-verifyd service: it verifies quotes, runs the challenge-response
// session flow and checks the signed results (EAR) against the keys the service publishes.
// It uses only the standard library.
package client

import (
	"bytes"
	"context"
	"encoding/base64"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"strings"
	"time"
)

// Bounds on what is read from the service: a result JSON is a few kilobytes.
const (
	maxAnswerBytes = 4 << 20
	defaultTimeout = 30 * time.Second
)

// Client is a zuv-verifyd service at BaseURL (for example "http://127.0.0.1:8399").
type Client struct {
	baseURL *url.URL
	http    *http.Client
	keys    *keyCache
}

// Option changes how a Client is made.
type Option func(*Client)

// WithHTTPClient makes the Client use h (its TLS settings, proxies and timeout) instead of a client
// with a 30 s timeout.
func WithHTTPClient(h *http.Client) Option {
	return func(c *Client) { c.http = h }
}

// New returns a Client of the service at baseURL, which must be an http or https URL without a
// query.
func New(baseURL string, options ...Option) (*Client, error) {
	parsed, err := url.Parse(baseURL)
	if err != nil {
		return nil, fmt.Errorf("service URL %q: %w", baseURL, err)
	}
	if (parsed.Scheme != "http" && parsed.Scheme != "https") || parsed.Host == "" || parsed.RawQuery != "" {
		return nil, fmt.Errorf("service URL %q: give http://HOST:PORT or https://HOST:PORT", baseURL)
	}
	parsed.Path = strings.TrimSuffix(parsed.Path, "/")
	c := &Client{baseURL: parsed, http: &http.Client{Timeout: defaultTimeout}}
	for _, option := range options {
		option(c)
	}
	c.keys = &keyCache{client: c}
	return c, nil
}

// ServiceError is an answer of the service that is not the one asked for: its HTTP status, and the
// message and field of its JSON error body when it has one.
type ServiceError struct {
	Status  int
	Message string
	Field   string
}

func (e *ServiceError) Error() string {
	text := fmt.Sprintf("the service answered %d", e.Status)
	if e.Message != "" {
		text += ": " + e.Message
	}
	if e.Field != "" {
		text += " (field " + e.Field + ")"
	}
	return text
}

// VerifyOptions are the optional members of a verify request.
type VerifyOptions struct {
	Nonce     string  // 2 to 128 hex digits, echoed in the result
	CheckDate string  // YYYY-MM-DDThh:mm:ssZ; empty: the service's now
	Policy    *Policy // conditions added to the service's policy
	PolicyID  string  // one of the service's named policies; empty: its default
}

type verifyBody struct {
	Quote     string  `json:"quote"`
	Nonce     string  `json:"nonce,omitempty"`
	CheckDate string  `json:"checkDate,omitempty"`
	Policy    *Policy `json:"policy,omitempty"`
	PolicyID  string  `json:"policyId,omitempty"`
}

// Verify asks the service to verify and appraise quote. The result says whether it was accepted;
// an error means there is no result (the request was refused, or the service could not be reached).
func (c *Client) Verify(ctx context.Context, quote []byte, options *VerifyOptions) (*Result, error) {
	body := verifyBody{Quote: base64.StdEncoding.EncodeToString(quote)}
	if options != nil {
		body.Nonce, body.CheckDate, body.Policy, body.PolicyID = options.Nonce, options.CheckDate, options.Policy, options.PolicyID
	}
	encoded, err := json.Marshal(body)
	if err != nil {
		return nil, err
	}
	answer, err := c.call(ctx, http.MethodPost, c.endpoint("/v1/verify"), "application/json", encoded, "application/json")
	if err != nil {
		return nil, err
	}
	if answer.status != http.StatusOK {
		return nil, serviceError(answer)
	}
	var result Result
	if err := decodeJSON(answer.body, &result); err != nil {
		return nil, fmt.Errorf("the result of /v1/verify: %w", err)
	}
	return &result, nil
}

// VerifySigned asks the service for its signed result (EAR) of quote, which needs a service with a
// signing key, and returns the token with its claims once its signature is checked against the keys
// the service publishes.
func (c *Client) VerifySigned(ctx context.Context, quote []byte, options *VerifyOptions) (string, *EarClaims, error) {
	body := verifyBody{Quote: base64.StdEncoding.EncodeToString(quote)}
	if options != nil {
		body.Nonce, body.CheckDate, body.Policy, body.PolicyID = options.Nonce, options.CheckDate, options.Policy, options.PolicyID
	}
	encoded, err := json.Marshal(body)
	if err != nil {
		return "", nil, err
	}
	answer, err := c.call(ctx, http.MethodPost, c.endpoint("/v1/verify"), "application/json", encoded, "application/eat+jwt")
	if err != nil {
		return "", nil, err
	}
	if answer.status != http.StatusOK {
		return "", nil, serviceError(answer)
	}
	token := strings.TrimSpace(string(answer.body))
	claims, err := c.VerifyEAR(ctx, token)
	if err != nil {
		return "", nil, err
	}
	return token, claims, nil
}

func (c *Client) endpoint(path string) string {
	return c.baseURL.String() + path
}

type answer struct {
	status      int
	contentType string
	location    string
	body        []byte
}

func (c *Client) call(ctx context.Context, method, target, contentType string, body []byte, accept string) (*answer, error) {
	var reader io.Reader
	if body != nil {
		reader = bytes.NewReader(body)
	}
	request, err := http.NewRequestWithContext(ctx, method, target, reader)
	if err != nil {
		return nil, err
	}
	if contentType != "" {
		request.Header.Set("Content-Type", contentType)
	}
	if accept != "" {
		request.Header.Set("Accept", accept)
	}
	response, err := c.http.Do(request)
	if err != nil {
		return nil, err
	}
	defer response.Body.Close()
	read, err := io.ReadAll(io.LimitReader(response.Body, maxAnswerBytes+1))
	if err != nil {
		return nil, fmt.Errorf("%s %s: reading the answer: %w", method, target, err)
	}
	if len(read) > maxAnswerBytes {
		return nil, fmt.Errorf("%s %s: the answer is larger than %d bytes; refused", method, target, maxAnswerBytes)
	}
	return &answer{response.StatusCode, response.Header.Get("Content-Type"), response.Header.Get("Location"), read}, nil
}

func serviceError(a *answer) error {
	e := &ServiceError{Status: a.status}
	var body struct {
		Error string `json:"error"`
		Field string `json:"field"`
	}
	if json.Unmarshal(a.body, &body) == nil {
		e.Message, e.Field = body.Error, body.Field
	}
	return e
}

// decodeJSON reads one JSON value and refuses anything after it.
func decodeJSON(data []byte, into any) error {
	decoder := json.NewDecoder(bytes.NewReader(data))
	if err := decoder.Decode(into); err != nil {
		return err
	}
	if decoder.More() {
		return errors.New("bytes after the JSON value")
	}
	return nil
}
