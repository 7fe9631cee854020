package client

import (
	"context"
	"crypto/ecdsa"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"errors"
	"fmt"
	"math/big"
	"strings"
	"time"
)

// The most a token is read to: an EAR is a few kilobytes.
const maxTokenBytes = 1 << 20

// EarClaims are the claims of a signed attestation result (EAR), checked.
type EarClaims struct {
	Profile    string            `json:"eat_profile"`
	IssuedAt   int64             `json:"iat"`
	Expires    int64             `json:"exp"`
	Nonce      string            `json:"eat_nonce,omitempty"`
	VerifierID json.RawMessage   `json:"ear_verifier_id"`
	Submods    map[string]Submod `json:"submods"`
}

// Submod is the appraisal of one attested part; the service has one, "attested-enclave".
type Submod struct {
	Status         string          `json:"ear_status"`
	Vector         map[string]int  `json:"ear_trustworthiness_vector"`
	PolicyIDs      []string        `json:"ear_appraisal_policy_ids"`
	AttesterClaims json.RawMessage `json:"ear_attester_claims"`
	VerifierClaims *VerifierClaims `json:"ear_verifier_claims"`
}

// VerifierClaims is the decision the result carries.
type VerifierClaims struct {
	Accepted bool     `json:"accepted"`
	Reasons  []string `json:"reasons"`
}

// Enclave is the appraisal of the attested enclave, or nil when the token has none.
func (c *EarClaims) Enclave() *Submod {
	if sub, ok := c.Submods["attested-enclave"]; ok {
		return &sub
	}
	return nil
}

// The skew allowed between the service's clock and this one for a token's iat.
const clockSkew = 60 * time.Second

// VerifyEAR checks token's ES256 signature with the key its header names, found by lookup, and that
// it is valid at now (exp after now, iat not ahead of now beyond a minute), and returns its claims.
func VerifyEAR(token string, lookup func(kid string) (*ecdsa.PublicKey, error), now time.Time) (*EarClaims, error) {
	if len(token) > maxTokenBytes {
		return nil, fmt.Errorf("the token is larger than %d bytes; refused", maxTokenBytes)
	}
	parts := strings.Split(strings.TrimSpace(token), ".")
	if len(parts) != 3 {
		return nil, errors.New("the token is not a compact JWS (three base64url parts)")
	}
	headerBytes, errHeader := base64.RawURLEncoding.DecodeString(parts[0])
	payload, errPayload := base64.RawURLEncoding.DecodeString(parts[1])
	signature, errSignature := base64.RawURLEncoding.DecodeString(parts[2])
	if errHeader != nil || errPayload != nil || errSignature != nil {
		return nil, errors.New("the token's parts must be base64url without padding")
	}
	var header struct {
		Alg  string   `json:"alg"`
		Kid  string   `json:"kid"`
		Crit []string `json:"crit"`
	}
	if err := decodeJSON(headerBytes, &header); err != nil {
		return nil, fmt.Errorf("the token's header: %w", err)
	}
	if header.Alg != "ES256" {
		return nil, fmt.Errorf("the token's alg is %q; only ES256 is accepted", header.Alg)
	}
	if len(header.Crit) > 0 {
		return nil, fmt.Errorf("the token's header has critical parameters %v this client does not know", header.Crit)
	}
	if header.Kid == "" {
		return nil, errors.New("the token's header names no key (kid)")
	}
	key, err := lookup(header.Kid)
	if err != nil {
		return nil, err
	}
	if len(signature) != 64 {
		return nil, fmt.Errorf("an ES256 signature is 64 bytes (r and s); the token's is %d", len(signature))
	}
	digest := sha256.Sum256([]byte(parts[0] + "." + parts[1]))
	r, s := new(big.Int).SetBytes(signature[:32]), new(big.Int).SetBytes(signature[32:])
	if !ecdsa.Verify(key, digest[:], r, s) {
		return nil, fmt.Errorf("the token's signature does not verify with key %q", header.Kid)
	}
	var claims EarClaims
	if err := decodeJSON(payload, &claims); err != nil {
		return nil, fmt.Errorf("the token's claims: %w", err)
	}
	if claims.Expires == 0 {
		return nil, errors.New("the token has no exp claim")
	}
	if !now.Before(time.Unix(claims.Expires, 0)) {
		return nil, fmt.Errorf("the token expired at %s", time.Unix(claims.Expires, 0).UTC().Format(time.RFC3339))
	}
	if time.Unix(claims.IssuedAt, 0).After(now.Add(clockSkew)) {
		return nil, fmt.Errorf("the token was issued at %s, ahead of this clock", time.Unix(claims.IssuedAt, 0).UTC().Format(time.RFC3339))
	}
	return &claims, nil
}

// VerifyEAR checks a token of this service against the keys it publishes, fetching them again once
// when the token names a key not fetched before.
func (c *Client) VerifyEAR(ctx context.Context, token string) (*EarClaims, error) {
	return VerifyEAR(token, func(kid string) (*ecdsa.PublicKey, error) { return c.keys.key(ctx, kid) }, time.Now())
}
