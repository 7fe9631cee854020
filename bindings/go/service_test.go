package client

// These checks start a real zuv-verifyd on 127.0.0.1 from the build tree that ZUV_BUILD_DIR names
// (default: the repository's build/), with a store made from the sample collateral and a signing
// key made here, and stop it at the end. Every wait has a bound.

import (
	"bufio"
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/x509"
	"encoding/pem"
	"errors"
	"fmt"
	"os"
	"os/exec"
	"path/filepath"
	"regexp"
	"strings"
	"syscall"
	"testing"
	"time"
)

const checkDate = "2026-01-01T00:00:00Z"

type service struct {
	url     string
	process *exec.Cmd
	sample  string
	store   string
}

func buildDir(t *testing.T) string {
	dir := os.Getenv("ZUV_BUILD_DIR")
	if dir == "" {
		dir = filepath.Join("..", "..", "build")
	}
	dir, err := filepath.Abs(dir)
	if err != nil {
		t.Fatal(err)
	}
	if _, err := os.Stat(filepath.Join(dir, "tools", "verifyd", "zuv-verifyd")); err != nil {
		t.Fatalf("no zuv-verifyd in the build tree %s (set ZUV_BUILD_DIR to a built tree): %v", dir, err)
	}
	return dir
}

// writeSigningKeys writes count new P-256 keys as PKCS #8 PEM files and returns their paths.
func writeSigningKeys(t *testing.T, count int) []string {
	var paths []string
	for i := 0; i < count; i++ {
		key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
		if err != nil {
			t.Fatal(err)
		}
		der, err := x509.MarshalPKCS8PrivateKey(key)
		if err != nil {
			t.Fatal(err)
		}
		path := filepath.Join(t.TempDir(), fmt.Sprintf("signing-%d.pem", i))
		if err := os.WriteFile(path, pem.EncodeToMemory(&pem.Block{Type: "PRIVATE KEY", Bytes: der}), 0o600); err != nil {
			t.Fatal(err)
		}
		paths = append(paths, path)
	}
	return paths
}

// startService imports the sample collateral into a new store and starts zuv-verifyd on a free
// port with the arguments given; it is stopped when the test ends.
func startService(t *testing.T, arguments ...string) *service {
	build := buildDir(t)
	sample := filepath.Join(build, "sample")
	store := filepath.Join(t.TempDir(), "store")
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	imported, err := exec.CommandContext(ctx, filepath.Join(build, "tools", "collateral", "zuv-collateral"),
		"--store", store, "import", filepath.Join(sample, "collateral")).CombinedOutput()
	if err != nil {
		t.Fatalf("zuv-collateral import: %v\n%s", err, imported)
	}
	command := exec.Command(filepath.Join(build, "tools", "verifyd", "zuv-verifyd"),
		append([]string{"--store", store, "--listen", "127.0.0.1:0", "--workers", "2", "-q"}, arguments...)...)
	stderr, err := command.StderrPipe()
	if err != nil {
		t.Fatal(err)
	}
	if err := command.Start(); err != nil {
		t.Fatal(err)
	}
	s := &service{process: command, sample: sample, store: store}
	t.Cleanup(func() {
		_ = command.Process.Signal(syscall.SIGTERM)
		done := make(chan error, 1)
		go func() { done <- command.Wait() }()
		select {
		case <-done:
		case <-time.After(60 * time.Second):
			_ = command.Process.Kill()
			<-done
		}
	})
	listening := regexp.MustCompile(`"url":"(http://127\.0\.0\.1:\d+)"`)
	found := make(chan string, 1)
	go func() {
		scanner := bufio.NewScanner(stderr)
		sent := false
		for scanner.Scan() {
			if match := listening.FindStringSubmatch(scanner.Text()); match != nil && !sent {
				found <- match[1]
				sent = true
			}
		}
		if !sent {
			close(found)
		}
	}()
	select {
	case url, ok := <-found:
		if !ok {
			t.Fatal("zuv-verifyd ended before it listened")
		}
		s.url = url
	case <-time.After(60 * time.Second):
		t.Fatal("zuv-verifyd did not listen within 60 s")
	}
	return s
}

func (s *service) quote(t *testing.T) []byte {
	quote, err := os.ReadFile(filepath.Join(s.sample, "quote.bin"))
	if err != nil {
		t.Fatal(err)
	}
	return quote
}

func newClient(t *testing.T, s *service) *Client {
	c, err := New(s.url)
	if err != nil {
		t.Fatal(err)
	}
	return c
}

func reasonCodes(result *Result) []string {
	codes := []string{}
	for _, reason := range result.Reasons {
		codes = append(codes, reason.Code)
	}
	return codes
}

func TestVerifyDecisions(t *testing.T) {
	s := startService(t)
	c := newClient(t, s)
	quote := s.quote(t)
	// The last byte of the quote's signature area: a quote whose signature cannot verify.
	tampered := append([]byte(nil), quote...)
	tampered[436+64-1] ^= 0x01
	otherEnclave := "00" + fmt.Sprintf("%062X", 1)
	cases := []struct {
		name     string
		quote    []byte
		options  VerifyOptions
		accepted bool
		class    string
		reasons  []string
	}{
		{"accepted", quote, VerifyOptions{CheckDate: checkDate}, true, "ACCEPTED", []string{}},
		{"refused by the policy", quote, VerifyOptions{CheckDate: checkDate, Policy: &Policy{MrEnclave: []string{otherEnclave}}},
			false, "NOT_ACCEPTED", []string{"MRENCLAVE_MISMATCH"}},
		{"expired collateral", quote, VerifyOptions{CheckDate: "2040-01-01T00:00:00Z"}, false, "NOT_ACCEPTED", []string{"COLLATERAL_EXPIRED"}},
		{"not verifiable", tampered, VerifyOptions{CheckDate: checkDate}, false, "UNTRUSTWORTHY", nil},
	}
	for _, each := range cases {
		t.Run(each.name, func(t *testing.T) {
			ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
			defer cancel()
			result, err := c.Verify(ctx, each.quote, &each.options)
			if err != nil {
				t.Fatal(err)
			}
			if result.Accepted != each.accepted || result.DecisionClass != each.class {
				t.Errorf("accepted %v %s, expected %v %s (reasons %v)", result.Accepted, result.DecisionClass, each.accepted, each.class, reasonCodes(result))
			}
			if each.reasons != nil && fmt.Sprint(reasonCodes(result)) != fmt.Sprint(each.reasons) {
				t.Errorf("reasons %v, expected %v", reasonCodes(result), each.reasons)
			}
			if result.Quote == nil || len(result.Quote.Body.MrEnclave) != 64 {
				t.Errorf("no decoded quote in the result")
			}
			if result.CheckDate != "" && each.options.CheckDate != "" && result.CheckDate != each.options.CheckDate {
				t.Errorf("check date %s, expected %s", result.CheckDate, each.options.CheckDate)
			}
		})
	}
}

func TestVerifyRefusalsAreServiceErrors(t *testing.T) {
	s := startService(t)
	c := newClient(t, s)
	cases := []struct {
		name    string
		quote   []byte
		options VerifyOptions
		status  int
		field   string
	}{
		{"a quote the enclave cannot read", []byte("not a quote"), VerifyOptions{}, 400, "quote"},
		{"a malformed nonce", s.quote(t), VerifyOptions{Nonce: "XYZ"}, 400, "nonce"},
		{"a malformed check date", s.quote(t), VerifyOptions{CheckDate: "yesterday"}, 400, "checkDate"},
	}
	for _, each := range cases {
		t.Run(each.name, func(t *testing.T) {
			ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
			defer cancel()
			_, err := c.Verify(ctx, each.quote, &each.options)
			var serviceErr *ServiceError
			if !errors.As(err, &serviceErr) {
				t.Fatalf("error %v, expected a ServiceError", err)
			}
			if serviceErr.Status != each.status || serviceErr.Field != each.field || serviceErr.Message == "" {
				t.Errorf("%d %q %q, expected %d with field %q and a message", serviceErr.Status, serviceErr.Field, serviceErr.Message, each.status, each.field)
			}
		})
	}
}

func TestNewRefusesURLsItCannotCall(t *testing.T) {
	for _, url := range []string{"ftp://127.0.0.1", "127.0.0.1:8399", "http://", "http://127.0.0.1:8399/?x=1"} {
		if _, err := New(url); err == nil {
			t.Errorf("%q was accepted", url)
		}
	}
}

func TestSignedResultsVerifyFromThePublishedKeysAcrossARollover(t *testing.T) {
	keys := writeSigningKeys(t, 2)
	first := startService(t, "--signing-key", keys[0])
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	old, oldClaims, err := newClient(t, first).VerifySigned(ctx, first.quote(t), &VerifyOptions{CheckDate: checkDate, Nonce: "00112233"})
	if err != nil {
		t.Fatal(err)
	}
	if oldClaims.Nonce != "00112233" || oldClaims.Enclave() == nil || !oldClaims.Enclave().VerifierClaims.Accepted {
		t.Errorf("claims %+v", oldClaims)
	}
	// The next service signs with a new key and still publishes the old one.
	rolled := startService(t, "--signing-key", keys[1], "--signing-key", keys[0])
	c := newClient(t, rolled)
	set, err := c.Keys(ctx)
	if err != nil {
		t.Fatal(err)
	}
	if set.Len() != 2 {
		t.Errorf("%d keys published, expected 2", set.Len())
	}
	current, _, err := c.VerifySigned(ctx, rolled.quote(t), &VerifyOptions{CheckDate: checkDate})
	if err != nil {
		t.Fatal(err)
	}
	for name, token := range map[string]string{"the old key's": old, "the new key's": current} {
		if _, err := c.VerifyEAR(ctx, token); err != nil {
			t.Errorf("%s token: %v", name, err)
		}
	}
	// A service that never held the new key does not vouch for its token.
	if _, err := newClient(t, first).VerifyEAR(ctx, current); err == nil || !strings.Contains(err.Error(), "not in the service's key set") {
		t.Errorf("the new key's token against the first service: %v", err)
	}
}

// attest plays the attester: a quote of a new platform under the build's sample root whose report
// data binds nonce, with its collateral imported into the service's store.
func (s *service) attest(t *testing.T, store, nonce string) []byte {
	build := buildDir(t)
	out := filepath.Join(t.TempDir(), "attested")
	ctx, cancel := context.WithTimeout(context.Background(), 120*time.Second)
	defer cancel()
	made, err := exec.CommandContext(ctx, filepath.Join(build, "tools", "zuv-testpki"), "--like-build", build, "--out", out,
		"--bind-nonce", nonce).CombinedOutput()
	if err != nil {
		t.Fatalf("zuv-testpki: %v\n%s", err, made)
	}
	imported, err := exec.CommandContext(ctx, filepath.Join(build, "tools", "collateral", "zuv-collateral"),
		"--store", store, "import", filepath.Join(out, "collateral")).CombinedOutput()
	if err != nil {
		t.Fatalf("zuv-collateral import: %v\n%s", err, imported)
	}
	quote, err := os.ReadFile(filepath.Join(out, "quote.bin"))
	if err != nil {
		t.Fatal(err)
	}
	return quote
}

func TestChallengeResponseSession(t *testing.T) {
	s := startService(t, "--signing-key", writeSigningKeys(t, 1)[0])
	c := newClient(t, s)
	ctx, cancel := context.WithTimeout(context.Background(), 120*time.Second)
	defer cancel()

	session, err := c.NewSession(ctx, &SessionOptions{NonceSize: 48})
	if err != nil {
		t.Fatal(err)
	}
	if len(session.Nonce) != 48 || !session.Expiry.After(time.Now()) {
		t.Fatalf("nonce of %d bytes, expiry %s", len(session.Nonce), session.Expiry)
	}
	quote := s.attest(t, s.store, session.NonceText)
	result, err := session.Submit(ctx, quote)
	if err != nil {
		t.Fatal(err)
	}
	if !result.Accepted() || result.Claims.Nonce != session.NonceText || session.State != "complete" {
		t.Errorf("accepted %v, nonce %q (session %q), state %q", result.Accepted(), result.Claims.Nonce, session.NonceText, session.State)
	}
	// The session takes evidence once.
	var serviceErr *ServiceError
	if _, err := session.Submit(ctx, quote); !errors.As(err, &serviceErr) || serviceErr.Status != 409 {
		t.Errorf("a second answer: %v, expected 409", err)
	}
	if err := session.Delete(ctx); err != nil {
		t.Fatal(err)
	}
	if err := session.Refresh(ctx); !errors.As(err, &serviceErr) || serviceErr.Status != 404 {
		t.Errorf("a deleted session: %v, expected 404", err)
	}

	// A quote that does not bind the session's nonce is refused, and the result says why.
	other, err := c.NewSession(ctx, nil)
	if err != nil {
		t.Fatal(err)
	}
	refused, err := other.Submit(ctx, quote)
	if err != nil {
		t.Fatal(err)
	}
	enclave := refused.Claims.Enclave()
	if refused.Accepted() || enclave == nil || fmt.Sprint(enclave.VerifierClaims.Reasons) != "[NONCE_MISMATCH]" {
		t.Errorf("a quote of another nonce: %+v", enclave)
	}
}
