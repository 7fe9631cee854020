package client

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"strings"
	"testing"
	"time"
)

func jwkOf(key *ecdsa.PublicKey) JWK {
	x, y := make([]byte, 32), make([]byte, 32)
	key.X.FillBytes(x)
	key.Y.FillBytes(y)
	k := JWK{Kty: "EC", Crv: "P-256", X: base64.RawURLEncoding.EncodeToString(x), Y: base64.RawURLEncoding.EncodeToString(y), Alg: "ES256", Use: "sig"}
	k.Kid = k.Thumbprint()
	return k
}

// sign makes a compact JWS of claims with header, as the service makes its results.
func sign(t *testing.T, key *ecdsa.PrivateKey, header, claims map[string]any) string {
	encode := func(value map[string]any) string {
		data, err := json.Marshal(value)
		if err != nil {
			t.Fatal(err)
		}
		return base64.RawURLEncoding.EncodeToString(data)
	}
	input := encode(header) + "." + encode(claims)
	digest := sha256.Sum256([]byte(input))
	r, s, err := ecdsa.Sign(rand.Reader, key, digest[:])
	if err != nil {
		t.Fatal(err)
	}
	signature := make([]byte, 64)
	r.FillBytes(signature[:32])
	s.FillBytes(signature[32:])
	return input + "." + base64.RawURLEncoding.EncodeToString(signature)
}

func TestVerifyEARChecksSignatureKeyAndTimes(t *testing.T) {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	other, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	kid := jwkOf(&key.PublicKey).Kid
	lookup := func(id string) (*ecdsa.PublicKey, error) {
		if id == kid {
			return &key.PublicKey, nil
		}
		return nil, fmt.Errorf("no key %q", id)
	}
	now := time.Unix(1_800_000_000, 0)
	header := map[string]any{"alg": "ES256", "typ": "JWT", "kid": kid}
	claims := map[string]any{"eat_profile": "p", "iat": now.Unix() - 10, "exp": now.Unix() + 290, "eat_nonce": "bm9uY2U",
		"submods": map[string]any{"attested-enclave": map[string]any{"ear_status": "affirming",
			"ear_verifier_claims": map[string]any{"accepted": true, "reasons": []string{}}}}}
	with := func(base map[string]any, name string, value any) map[string]any {
		changed := map[string]any{}
		for k, v := range base {
			changed[k] = v
		}
		if value == nil {
			delete(changed, name)
		} else {
			changed[name] = value
		}
		return changed
	}
	good := sign(t, key, header, claims)
	parts := strings.Split(good, ".")
	cases := []struct {
		name    string
		token   string
		problem string // "" when the token is good
	}{
		{"a good token", good, ""},
		{"signed by another key", sign(t, other, header, claims), "does not verify"},
		{"claims changed after signing", parts[0] + "." + base64.RawURLEncoding.EncodeToString([]byte(`{"exp":9999999999}`)) + "." + parts[2], "does not verify"},
		{"another algorithm", sign(t, key, with(header, "alg", "HS256"), claims), "only ES256"},
		{"no key id", sign(t, key, with(header, "kid", nil), claims), "names no key"},
		{"a key not in the set", sign(t, key, with(header, "kid", "unknown"), claims), "no key"},
		{"a critical header", sign(t, key, with(header, "crit", []string{"b64"}), claims), "critical"},
		{"expired", sign(t, key, header, with(claims, "exp", now.Unix())), "expired"},
		{"no exp", sign(t, key, header, with(claims, "exp", nil)), "no exp"},
		{"issued in the future", sign(t, key, header, with(claims, "iat", now.Unix()+3600)), "ahead of this clock"},
		{"not three parts", parts[0] + "." + parts[1], "compact JWS"},
		{"padded base64", good + "=", "base64url"},
		{"a short signature", parts[0] + "." + parts[1] + "." + base64.RawURLEncoding.EncodeToString(make([]byte, 63)), "64 bytes"},
	}
	for _, each := range cases {
		t.Run(each.name, func(t *testing.T) {
			got, err := VerifyEAR(each.token, lookup, now)
			if each.problem == "" {
				if err != nil {
					t.Fatal(err)
				}
				if got.Nonce != "bm9uY2U" || got.Enclave() == nil || !got.Enclave().VerifierClaims.Accepted {
					t.Errorf("claims not read: %+v", got)
				}
				return
			}
			if err == nil || !strings.Contains(err.Error(), each.problem) {
				t.Errorf("error %v, expected one saying %q", err, each.problem)
			}
		})
	}
}

func TestParseKeySetRefusesWhatCannotSign(t *testing.T) {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	good := jwkOf(&key.PublicKey)
	set := func(keys ...JWK) []byte {
		data, _ := json.Marshal(map[string]any{"keys": keys})
		return data
	}
	wrongKid, rsa, wrongAlg, short := good, good, good, good
	wrongKid.Kid = "abc"
	rsa.Kty = "RSA"
	wrongAlg.Alg = "ES384"
	short.X = short.X[:20]
	offCurve := good
	offCurve.Y = good.X
	cases := []struct {
		name    string
		data    []byte
		problem string
	}{
		{"one good key", set(good), ""},
		{"a kid that is not the thumbprint", set(good, wrongKid), "not its thumbprint"},
		{"an RSA key", set(rsa), "only EC P-256"},
		{"another algorithm", set(wrongAlg), "expected ES256"},
		{"a short coordinate", set(short), "32 bytes"},
		{"a point off the curve", set(offCurve), "not on P-256"},
		{"no key", set(), "no key"},
		{"not JSON", []byte("{"), "key set"},
	}
	for _, each := range cases {
		t.Run(each.name, func(t *testing.T) {
			keys, err := ParseKeySet(each.data)
			if each.problem == "" {
				if err != nil || keys.Key(good.Kid) == nil {
					t.Fatalf("%v, keys %v", err, keys)
				}
				return
			}
			if err == nil || !strings.Contains(err.Error(), each.problem) {
				t.Errorf("error %v, expected one saying %q", err, each.problem)
			}
		})
	}
}
