package client

import (
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/sha256"
	"encoding/base64"
	"fmt"
	"math/big"
	"net/http"
	"sync"
)

// JWK is a public key as a JSON Web Key (RFC 7517) of the kind the service publishes.
type JWK struct {
	Kty string `json:"kty"`
	Crv string `json:"crv"`
	X   string `json:"x"`
	Y   string `json:"y"`
	Alg string `json:"alg,omitempty"`
	Use string `json:"use,omitempty"`
	Kid string `json:"kid,omitempty"`
}

// KeySet is the service's published keys by their key id.
type KeySet struct {
	keys map[string]*ecdsa.PublicKey
}

// Thumbprint is the RFC 7638 thumbprint of an EC key, base64url without padding: the key id the
// service gives its keys.
func (k JWK) Thumbprint() string {
	canonical := `{"crv":"` + k.Crv + `","kty":"` + k.Kty + `","x":"` + k.X + `","y":"` + k.Y + `"}`
	sum := sha256.Sum256([]byte(canonical))
	return base64.RawURLEncoding.EncodeToString(sum[:])
}

// PublicKey is the P-256 key k describes; an error says what it is not.
func (k JWK) PublicKey() (*ecdsa.PublicKey, error) {
	if k.Kty != "EC" || k.Crv != "P-256" {
		return nil, fmt.Errorf("key %q: kty %q, crv %q; only EC P-256 keys sign results", k.Kid, k.Kty, k.Crv)
	}
	if k.Alg != "" && k.Alg != "ES256" {
		return nil, fmt.Errorf("key %q: alg %q; expected ES256", k.Kid, k.Alg)
	}
	x, errX := base64.RawURLEncoding.DecodeString(k.X)
	y, errY := base64.RawURLEncoding.DecodeString(k.Y)
	if errX != nil || errY != nil || len(x) != 32 || len(y) != 32 {
		return nil, fmt.Errorf("key %q: x and y must be 32 bytes each, base64url without padding", k.Kid)
	}
	key := &ecdsa.PublicKey{Curve: elliptic.P256(), X: new(big.Int).SetBytes(x), Y: new(big.Int).SetBytes(y)}
	if !key.Curve.IsOnCurve(key.X, key.Y) {
		return nil, fmt.Errorf("key %q: the point is not on P-256", k.Kid)
	}
	return key, nil
}

// ParseKeySet reads a JWK set. Every key must be an EC P-256 key whose kid is its thumbprint: a set
// that says otherwise is refused whole, rather than trusted in part.
func ParseKeySet(data []byte) (*KeySet, error) {
	var set struct {
		Keys []JWK `json:"keys"`
	}
	if err := decodeJSON(data, &set); err != nil {
		return nil, fmt.Errorf("the key set: %w", err)
	}
	if len(set.Keys) == 0 {
		return nil, fmt.Errorf("the key set holds no key")
	}
	keys := &KeySet{keys: map[string]*ecdsa.PublicKey{}}
	for _, jwk := range set.Keys {
		key, err := jwk.PublicKey()
		if err != nil {
			return nil, fmt.Errorf("the key set: %w", err)
		}
		if jwk.Kid != jwk.Thumbprint() {
			return nil, fmt.Errorf("the key set: key %q is not its thumbprint %q", jwk.Kid, jwk.Thumbprint())
		}
		keys.keys[jwk.Kid] = key
	}
	return keys, nil
}

// Key is the key of id kid, or nil.
func (s *KeySet) Key(kid string) *ecdsa.PublicKey {
	if s == nil {
		return nil
	}
	return s.keys[kid]
}

// Len is the number of keys in the set.
func (s *KeySet) Len() int {
	if s == nil {
		return 0
	}
	return len(s.keys)
}

// Keys fetches the service's key set from /.well-known/jwks.json.
func (c *Client) Keys(ctx context.Context) (*KeySet, error) {
	a, err := c.call(ctx, http.MethodGet, c.endpoint("/.well-known/jwks.json"), "", nil, "application/jwk-set+json, application/json")
	if err != nil {
		return nil, err
	}
	if a.status != http.StatusOK {
		return nil, serviceError(a)
	}
	return ParseKeySet(a.body)
}

// keyCache keeps the last key set fetched, and fetches it again when a token names a key it does not
// hold, since the service may have rolled its keys over since.
type keyCache struct {
	client *Client
	mutex  sync.Mutex
	set    *KeySet
}

func (k *keyCache) key(ctx context.Context, kid string) (*ecdsa.PublicKey, error) {
	k.mutex.Lock()
	defer k.mutex.Unlock()
	if key := k.set.Key(kid); key != nil {
		return key, nil
	}
	set, err := k.client.Keys(ctx)
	if err != nil {
		return nil, err
	}
	k.set = set
	if key := set.Key(kid); key != nil {
		return key, nil
	}
	return nil, fmt.Errorf("the token's key %q is not in the service's key set (%d keys)", kid, set.Len())
}
