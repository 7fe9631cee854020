package client

import (
	"context"
	"encoding/base64"
	"errors"
	"fmt"
	"net/http"
	"net/url"
	"strconv"
	"time"
)

// Session is a challenge-response session of the service: its nonce, which the attester's quote
// must bind, and where to send the quote.
type Session struct {
	client    *Client
	URL       string // the session's own URL, from the Location of its creation
	Nonce     []byte // the nonce's bytes
	NonceText string // the nonce as the service wrote it, which the result's eat_nonce repeats
	Expiry    time.Time
	Accept    []string // the media types of evidence the session takes
	State     string
}

type sessionBody struct {
	Nonce    string   `json:"nonce"`
	Expiry   string   `json:"expiry"`
	Accept   []string `json:"accept"`
	State    string   `json:"state"`
	Result   string   `json:"result,omitempty"`
	Evidence *struct {
		Type  string `json:"type"`
		Value string `json:"value"`
	} `json:"evidence,omitempty"`
}

// SessionOptions are the optional parameters of a new session.
type SessionOptions struct {
	NonceSize int    // 16 to 64 bytes; 0: the service's default (32)
	Nonce     []byte // a nonce of the relying party's own, instead of one the service makes
	PolicyID  string // one of the service's named policies; empty: its default
}

// NewSession asks the service for a session and its nonce.
func (c *Client) NewSession(ctx context.Context, options *SessionOptions) (*Session, error) {
	query := url.Values{}
	if options != nil {
		if options.Nonce != nil {
			query.Set("nonce", base64.RawURLEncoding.EncodeToString(options.Nonce))
		} else if options.NonceSize != 0 {
			query.Set("nonceSize", strconv.Itoa(options.NonceSize))
		}
		if options.PolicyID != "" {
			query.Set("policyId", options.PolicyID)
		}
	}
	target := c.endpoint("/challenge-response/v1/newSession")
	if len(query) > 0 {
		target += "?" + query.Encode()
	}
	a, err := c.call(ctx, http.MethodPost, target, "", nil, "application/rats-challenge-response-session+json")
	if err != nil {
		return nil, err
	}
	if a.status != http.StatusCreated {
		return nil, serviceError(a)
	}
	if a.location == "" {
		return nil, errors.New("the service made a session but gave no Location")
	}
	location, err := c.baseURL.Parse(a.location)
	if err != nil || location.Host != c.baseURL.Host || location.Scheme != c.baseURL.Scheme {
		return nil, fmt.Errorf("the session's Location %q is not on the service", a.location)
	}
	s := &Session{client: c, URL: location.String()}
	if _, err := s.read(a.body); err != nil {
		return nil, err
	}
	if s.State != "waiting" {
		return nil, fmt.Errorf("a new session is %q, not waiting", s.State)
	}
	return s, nil
}

func (s *Session) read(body []byte) (*sessionBody, error) {
	var read sessionBody
	if err := decodeJSON(body, &read); err != nil {
		return nil, fmt.Errorf("the session: %w", err)
	}
	nonce, err := decodeNonce(read.Nonce)
	if err != nil {
		return nil, err
	}
	expiry, err := time.Parse(time.RFC3339, read.Expiry)
	if err != nil {
		return nil, fmt.Errorf("the session's expiry %q: %w", read.Expiry, err)
	}
	s.Nonce, s.NonceText, s.Expiry, s.Accept, s.State = nonce, read.Nonce, expiry, read.Accept, read.State
	return &read, nil
}

// The service writes the nonce in base64; either alphabet, padded or not, is read.
func decodeNonce(text string) ([]byte, error) {
	for _, encoding := range []*base64.Encoding{base64.StdEncoding, base64.RawStdEncoding, base64.URLEncoding, base64.RawURLEncoding} {
		if nonce, err := encoding.DecodeString(text); err == nil && len(nonce) > 0 {
			return nonce, nil
		}
	}
	return nil, fmt.Errorf("the session's nonce %q is not base64", text)
}

// SessionResult is the outcome of a session: the signed result, checked, and its claims.
type SessionResult struct {
	Token  string
	Claims *EarClaims
}

// Accepted is the decision the result carries.
func (r *SessionResult) Accepted() bool {
	enclave := r.Claims.Enclave()
	return enclave != nil && enclave.VerifierClaims != nil && enclave.VerifierClaims.Accepted
}

// Submit sends the attester's quote. The answer's result is returned only once its signature is
// checked against the service's published keys and its eat_nonce is this session's nonce.
func (s *Session) Submit(ctx context.Context, quote []byte) (*SessionResult, error) {
	a, err := s.client.call(ctx, http.MethodPost, s.URL, "application/octet-stream", quote,
		"application/rats-challenge-response-session+json")
	if err != nil {
		return nil, err
	}
	if a.status != http.StatusOK {
		return nil, serviceError(a)
	}
	read, err := s.read(a.body)
	if err != nil {
		return nil, err
	}
	if s.State != "complete" || read.Result == "" {
		return nil, fmt.Errorf("the session is %q with no result", s.State)
	}
	claims, err := s.client.VerifyEAR(ctx, read.Result)
	if err != nil {
		return nil, err
	}
	if claims.Nonce != s.NonceText {
		return nil, fmt.Errorf("the result's nonce %q is not the session's %q", claims.Nonce, s.NonceText)
	}
	return &SessionResult{Token: read.Result, Claims: claims}, nil
}

// Refresh reads the session's state again.
func (s *Session) Refresh(ctx context.Context) error {
	a, err := s.client.call(ctx, http.MethodGet, s.URL, "", nil, "application/rats-challenge-response-session+json")
	if err != nil {
		return err
	}
	if a.status != http.StatusOK {
		return serviceError(a)
	}
	_, err = s.read(a.body)
	return err
}

// Delete ends the session.
func (s *Session) Delete(ctx context.Context) error {
	a, err := s.client.call(ctx, http.MethodDelete, s.URL, "", nil, "")
	if err != nil {
		return err
	}
	if a.status != http.StatusNoContent && a.status != http.StatusOK {
		return serviceError(a)
	}
	return nil
}
