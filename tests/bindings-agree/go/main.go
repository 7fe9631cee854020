// Command verify-with-go makes one verification through the Go client, for the check that every
// binding decides alike: it asks the service at URL to verify the quote file QUOTE at CHECK_DATE
// (YYYY-MM-DDThh:mm:ssZ) under its named policy POLICY_ID ("-": its default policy), and prints what
// the client decoded into its types: accepted, the decision class, the reasons and the decoded quote,
// as JSON on one line. An error of the client is printed on stderr with exit code 1.
//
//	verify-with-go URL QUOTE CHECK_DATE POLICY_ID
package main

import (
	"context"
	"encoding/json"
	"fmt"
	"os"
	"time"

	client "zuv.invalid/client"
)

// A quote is a few kilobytes; anything far larger is not one.
const maxQuoteBytes = 1 << 20

type reason struct {
	Code     string  `json:"code"`
	Expected *string `json:"expected"`
	Found    *string `json:"found"`
}

type decided struct {
	Accepted      bool                 `json:"accepted"`
	DecisionClass string               `json:"decisionClass"`
	Reasons       []reason             `json:"reasons"`
	Quote         *client.DecodedQuote `json:"quote"`
}

// The client leaves Expected and Found empty for a reason that has none.
func optional(text string) *string {
	if text == "" {
		return nil
	}
	return &text
}

func run(arguments []string) error {
	if len(arguments) != 4 {
		return fmt.Errorf("usage: verify-with-go URL QUOTE CHECK_DATE POLICY_ID")
	}
	info, err := os.Stat(arguments[1])
	if err != nil {
		return err
	}
	if info.Size() > maxQuoteBytes {
		return fmt.Errorf("%s is larger than %d bytes; refused", arguments[1], maxQuoteBytes)
	}
	quote, err := os.ReadFile(arguments[1])
	if err != nil {
		return err
	}
	c, err := client.New(arguments[0])
	if err != nil {
		return err
	}
	options := client.VerifyOptions{CheckDate: arguments[2]}
	if arguments[3] != "-" {
		options.PolicyID = arguments[3]
	}
	ctx, cancel := context.WithTimeout(context.Background(), 60*time.Second)
	defer cancel()
	result, err := c.Verify(ctx, quote, &options)
	if err != nil {
		return err
	}
	out := decided{Accepted: result.Accepted, DecisionClass: result.DecisionClass, Reasons: []reason{}, Quote: result.Quote}
	for _, each := range result.Reasons {
		out.Reasons = append(out.Reasons, reason{each.Code, optional(each.Expected), optional(each.Found)})
	}
	return json.NewEncoder(os.Stdout).Encode(out)
}

func main() {
	if err := run(os.Args[1:]); err != nil {
		fmt.Fprintln(os.Stderr, "verify-with-go:", err)
		os.Exit(1)
	}
}
